# The sandbox, parameter substitution and the runnable instance tree.
source [file join [file dirname [info script]] lib.tcl]
set dir [scratch]
cd $dir

# --- sandbox ---
set h [tarnel new]
$h sandbox eval {set x 5}
check sandbox-expr [$h sandbox expr {$x * 2}] 10
check sandbox-apart [info exists x] 0
check sandbox-name [interp slaves] ${h}_usertcl
$h sandbox destroy
check sandbox-destroyed [$h sandbox expr {[info exists x]}] 0
check sandbox-subst [$h sandbox expand {[expr {1+2}]\t$tcl_version}] "3\t[info tclversion]"
proc master_echo {args} { return "m:$args" }
$h sandbox expose echo master_echo
check sandbox-expose [$h sandbox eval {echo a b}] "m:a b"
write_file code.tcl {set fromfile 1}
$h sandbox load file code.tcl
check sandbox-file [$h sandbox eval {set fromfile}] 1
check_error sandbox-error [list $h sandbox eval {error boom}] boom
check_error sandbox-args [list $h sandbox] "wrong # args: should be \"$h sandbox subcommand ...\""
check_error sandbox-load-args [list $h sandbox load elem] \
    "wrong # args: should be \"$h sandbox load (elem|file) ?name?\""
check_error sandbox-expose-args [list $h sandbox expose a] \
    "wrong # args: should be \"$h sandbox expose slaveCommand masterCommand\""
# A sandbox deleted behind the record's back is never reused.
interp delete ${h}_usertcl
check sandbox-remade [$h sandbox eval {info exists fromfile}] 0
# Two databases, two sandboxes.
set h2 [tarnel new]
$h2 sandbox eval {set only 2}
check two-sandboxes [lsort [interp slaves]] [lsort [list ${h}_usertcl ${h2}_usertcl]]
check two-apart [$h sandbox eval {info exists only}] 0
$h2 close

# usertcl elements: bases run first in order, the first failure stops the rest.
foreach u {a b} {
    $h add usertcl $u
    $h usertcl $u add content "lappend ::order $u"
}
$h add usertcl c
$h usertcl c add attr base {a, b}
$h usertcl c add content {lappend ::order c}
$h sandbox load elem c
check usertcl-order [$h sandbox eval {set ::order}] {a b c}
$h sandbox eval {set ::order {}}
$h usertcl a add content {error "a failed"}
check_error usertcl-base-fails [list $h sandbox load elem c] "a failed"
check usertcl-stopped [$h sandbox eval {set ::order}] ""
$h add usertcl d
$h usertcl d add attr if 0
$h usertcl d add content {error never}
check usertcl-if-0 [$h sandbox load elem d] ""
check_error usertcl-missing [list $h sandbox load elem nosuch] "usertcl 'nosuch' not found"
$h add usertcl f
$h usertcl f add attr file (%CODEDIR%)/code2.tcl
write_file code2.tcl {set viafile yes}
$h tree param CODEDIR $dir
$h sandbox load elem f
check usertcl-file [$h sandbox eval {set viafile}] yes
$h dirty 0
$h close

# --- parameter substitution ---
# A reference implementation of the rewriting loop on tclsh's own regexp, for texts whose
# parameters are plain values.
proc reference {text values} {
    set re {(.*)\(%\s*(.*?)(?:\s*[:]\s*(.*?)\s*)?\s*%\)(.*)}
    while {[regexp $re $text -> before name def after]} {
        if {[dict exists $values $name]} {
            set text $before[dict get $values $name]$after
        } elseif {[regexp {:} [string range $text [string length $before] end]] && $def ne ""} {
            set text $before$def$after
        } else {
            set text $before$after
        }
    }
    return $text
}
set h [tarnel new]
set values {x 1 y 22 name Joe empty {}}
dict for {k v} $values { $h tree param $k $v }
foreach {text want} {
    a(%x%)b a1b
    a(%nox%)b ab
    (%nox:7%) 7
    {(% x %)} 1
    {(%x%)(%y%)} 122
    {pre (% name : dflt %) post} {pre Joe post}
    {(%nox : spaced default %)} {spaced default}
    {nested (%(%x%)%)} {nested }
    {(%empty%)|} |
    {no refs at all} {no refs at all}
    {a(%x} a(%x
} {
    check subst-[string map {{ } _} $text] [$h tree context / expand $text] $want
    check regexp-[string map {{ } _} $text] [reference $text $values] $want
}
$h tree param y2 {(%x%)2}
check subst-chain [$h tree context / expand {(%y2%)}] 12
$h tree param x 3
check subst-late [$h tree context / expand {(%y2%)}] 32
check local-params [$h tree context / expand {(%x%)-(%z%)} {z 9 x 4}] 4-9
check local-later-wins [$h tree context / expand {(%z%)} {z 1 z 2}] 2
check_error global-missing [list $h tree param nosuch] "Parameter 'nosuch' (global) not found"
check global-params [$h tree params] {empty name x y y2}
$h tree param mergefile m.db
$h tree param DATADIR /data/d
check datadir-join [$h tree context / expand {(%mergefile%)}] /data/d/m.db
$h tree param mergefile /abs/m.db
check datadir-absolute [$h tree context / expand {(%mergefile%)}] /abs/m.db
$h tree param plain m.db
check other-unchanged [$h tree context / expand {(%plain%)}] m.db

# Warnings and cycles, seen on standard error of a child.
lassign [child {
    set h [tarnel new]
    $h tree param p {(%q%)}
    $h tree param q {(%p%)}
    puts [$h tree context / expand {<(%p%)>}]
    puts [$h tree context / expand {a(%undefined%)b}]
    $h msgcb {error "callback fails"}
    puts [$h tree context / expand {c(%other%)d}]
    $h msgcb {lappend ::seen}
    puts [$h tree context / expand {e(%third%)f}]
    puts $::seen
}] out err
check cycle-output $out "<>\nab\ncd\nef\nWarning {unable to resolve parameter 'third' in ''}\n"
check cycle-warnings $err [join [list \
    "Warning: unable to resolve parameter 'p' in ''" \
    "Warning: unable to resolve parameter 'undefined' in ''" \
    "Warning: unable to resolve parameter 'other' in ''" ""] \n]

# --- the instance tree ---
$h add runnable g group
foreach m {m one zero cond1 cond2 keep} { $h runnable g add member $m }
foreach m {m one zero cond1 cond2 keep} { $h add runnable $m task }
$h runnable m add attr repeat 3
$h runnable one add attr repeat 1
$h runnable zero add attr repeat 0
$h runnable cond1 add attr if 0
$h runnable cond2 add attr unless 1
check children [$h tree context g children] {m~1 m~2 m~3 one zero keep}
check childcnt [$h tree context g childcnt] 6
foreach i {1 2 3} {
    check iteration-$i [$h tree context g/m~$i param m.ITERATION] $i
}
check builtins [$h tree context g/m~3 expand {(%INSTANCE%) (%ITERATION%) (%CONTEXT%) (%RUNNABLE%)}] \
    {m~3 3 g/m~3 m}
check query [$h tree query] \
    {{0 {} {} 1} {1 g G 6} {2 g/m~1 T 0} {2 g/m~2 T 0} {2 g/m~3 T 0} {2 g/one T 0} {2 g/zero T 0} {2 g/keep T 0}}
check_error context-missing [list $h tree context nosuch children] "context 'nosuch' not found"

# Bases: the first listed wins, own parameters win over bases, an ovr entry with an empty
# pattern over all.
$h add runnable b1 base
$h runnable b1 add param v b1
$h runnable b1 add param flags -q
$h add runnable b2 base
$h runnable b2 add param v b2
$h runnable b2 add param w b2
$h add runnable t task
$h runnable t add attr base {b1, b2}
$h runnable t add param flags {(%flags%) -v}
$h add runnable t2 task
$h runnable t2 add attr base {b1, b2}
$h runnable t2 add param w own
check base-first-wins [$h tree context t param v] b1
check base-second [$h tree context t param w] b2
check base-extends [$h tree context t param flags] {-q -v}
check own-wins [$h tree context t2 param w] own
$h tree override ovr {{{} w forced}}
$h tree destroy
$h tree override ovr {{{} w forced}}
check ovr-wins [$h tree context t2 param w] forced
check ovr-root [$h tree param w] forced
check override-get [$h tree override ovr] {{{} w forced}}
check override-empty [$h tree override def] {}
check_error override-bad [list $h tree override rep {{a b}}] \
    "Badly formed list (every entry must have 3 items)"
check_error override-type [list $h tree override xyz {}] \
    {bad type "xyz": must be def, ovr, or rep}

# def overrides apply where nothing else defines the name; rep overrides set counts.
$h tree destroy
$h tree override def {{{} dd fromdef}}
check def-override [$h tree context t expand {(%dd%)}] fromdef
$h tree override rep {{{} keep 2}}
check rep-override [$h tree context g children] {m~1 m~2 m~3 one zero keep~1 keep~2}

# Selection.
$h tree destroy
$h tree include g
check selected [$h tree selected] {{I g}}
check implied [$h tree context g/one selected] implied
check yes [$h tree context g selected] yes
$h tree exclude g/one
check selected-excl [$h tree selected] {{I g} {E g/one}}
check excluded-no [$h tree context g/one selected] no
$h tree include g/m
check iterations-marked [list [$h tree context g/m~1 selected] [$h tree context g/m~3 selected]] {yes yes}
check partial [$h tree context / selected] partial

# The full flag and explode.
$h add runnable outer group
$h runnable outer add member g
$h runnable outer add member inner
$h add runnable inner group
$h runnable inner add member keep
$h tree destroy
$h tree config full 1
check config-full [$h tree config full] 1
check config-text [$h tree config] "Tree is fully expanded : 1\n"
$h tree context outer childcnt
$h tree explode
check exploded [lindex [lsearch -inline -index 1 [$h tree query] outer/inner] 3] 1

# Test lists: the file name goes to PathRelativeToTarnel as one word.
$h tree destroy
$h sandbox eval {
    proc PathRelativeToTarnel {f} { lappend ::paths $f; return $f }
    proc ExpandTestlist {f} { return {{a {seed 1}} {b {seed 2}}} }
}
$h add runnable tl group
$h runnable tl add member lt
$h add runnable lt task
$h runnable lt add attr testlist {list[set ::hit 1];x.txt}
check testlist-children [$h tree context tl children] {lt~a lt~b}
check testlist-data [$h tree context tl/lt~b param seed] 2
check testlist-literal [$h sandbox eval {list [set ::paths] [info exists ::hit]}] \
    [list [list {list[set ::hit 1];x.txt}] 0]

# Actions of an instance.
check action-param [$h tree action t execScript param nosuch x] ""
check action-value [$h tree action t execScript expand {(%nosuch%)(%v%)}] xb1
check_error action-child [list $h tree action tl lt~a params] "Action 'lt~a' (tl) not found"

$h dirty 0
$h close

# dump and traverse of a sequential group g{t1,t2}, line for line.
lassign [child {
    set h [tarnel new]
    $h add runnable g group
    $h runnable g add attr sequential yes
    $h runnable g add member t1
    $h runnable g add member t2
    $h add runnable t1 task
    $h runnable t1 add param p 1
    $h add runnable t2 task
    $h tree include g
    $h tree traverse
    $h tree dump
}] out err
regsub -all {\(0x[0-9a-f]+\)} $out {(P)} out
check dump $out [join {
    {=== <root> (P) ===}
    {Flags: HasIncluded}
    {Children (1):}
    {  === g (P) ===}
    {  Flags: Sequential Group IsIncluded}
    {  Children (2):}
    {    === t1 (P) ===}
    {    Flags: Task}
    {    Parameters:}
    {      p => '1' (Flags:)}
    {    === t2 (P) ===}
    {    Flags: Task}
    {} } \n]
check traverse $err [join {
    {descending to '<root>' (0:0), parent is '(n/a)', sibling is '(n/a)'}
    {  2 depends on 1}
    {descending to 'g' (1:2), parent is '<root>', sibling is '(n/a)'}
    {descending to 't1' (3:3), parent is 'g', sibling is '(n/a)'}
    {  3 depends on 1}
    {ascending from task 't1' (3:3), parent is 'g', sibling is '(n/a)'}
    {descending to 't2' (4:4), parent is 'g', sibling is 't1'}
    {  4 depends on 3}
    {ascending from task 't2' (4:4), parent is 'g', sibling is 't1'}
    {  2 depends on 4}
    {ascending from group 'g' (1:2), parent is '<root>', sibling is '(n/a)'}
    {} } \n]
finish
