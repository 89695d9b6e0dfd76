# The catalog script on its own, in tclsh: every procedure against its documented
# behaviour. Usage: tclsh qztmsgcat_test.tcl PATH/qztmsgcat.tcl
# Prints one line per failed case and exits with status 1 when any case failed.

set script [lindex $argv 0]
set failures 0

proc check {name got want} {
    if {$got ne $want} {
        puts "FAIL $name: got {$got} want {$want}"
        incr ::failures
    }
}

# Returns {code result} of a script evaluated in the global namespace.
proc try_eval {body} {
    set code [catch {uplevel #0 $body} result]
    return [list $code $result]
}

# A fresh catalog: the script is evaluated anew in a child interpreter per group.
proc fresh {} {
    catch {interp delete cat}
    interp create cat
    cat eval [list source $::script]
    cat eval {namespace eval ::qzt {}}
    foreach name {KESTROW ZNV_AMS_HOME QZT_EXTERNAL_MSG} {
        cat eval [list unset -nocomplain ::env($name)]
    }
}

set tmp [file join [pwd] qztmsgcat_test_[pid]]
file delete -force $tmp
file mkdir $tmp

# --- package, namespace and Init -------------------------------------------------------
fresh
check provide [cat eval {package present qztmsgcat}] 1.3.4
check exports [lsort [cat eval {namespace eval ::qztmsgcat {namespace export}}]] \
    [lsort {mc mcload mclocale mcmax mcmset mcpreferences mcset mcunknown}]
check locale [cat eval {set ::qztmsgcat::Locale}] en_us
check loclist [cat eval {::qztmsgcat::mcpreferences}] {en_us en}
check fulldesc [cat eval {set ::qztmsgcat::loadFullDesc}] 0

# --- ConvertLocale ---------------------------------------------------------------------
foreach {value want} {
    en_US.UTF-8       en_US
    de_DE.UTF-8@euro  de_DE_euro
    fr                fr
    sr@latin          sr_latin
    en_GB             en_GB
} {
    check "ConvertLocale $value" [cat eval [list ::qztmsgcat::ConvertLocale $value]] $want
}
foreach value {.UTF-8 _US @euro {}} {
    set r [cat eval [list catch [list ::qztmsgcat::ConvertLocale $value] msg]]
    check "ConvertLocale error $value" $r 1
    check "ConvertLocale text $value" [string match "*empty language part" [cat eval {set msg}]] 1
}

# --- mclocale ----------------------------------------------------------------------------
fresh
check mclocale-query [cat eval {::qztmsgcat::mclocale}] en_us
check mclocale-set [cat eval {::qztmsgcat::mclocale De_AT_Wien}] de_at_wien
check mclocale-list [cat eval {::qztmsgcat::mcpreferences}] {de_at_wien de_at de}
check mclocale-dir [cat eval {catch {::qztmsgcat::mclocale ../en}}] 1
check mclocale-abs [cat eval {catch {::qztmsgcat::mclocale /tmp/en}}] 1
check mclocale-kept [cat eval {::qztmsgcat::mclocale}] de_at_wien
check mclocale-args [cat eval {catch {::qztmsgcat::mclocale a b}}] 1

# --- setMsgs, mc, mcunknown, mcmax --------------------------------------------------------
fresh
cat eval {
    set ::qztmsgcat::newMsgs {{en ::qzt 52} {{Unknown message number: %d.
} 0 0 232 2 2 {} 52 {}} {en ::qzt 7} {{Failed to open %s file "%s" in %s mode.
} 0 0 232 3 3 {} 7 {Explains.
}}}
    namespace eval ::qzt { ::qztmsgcat::setMsgs }
}
check mc-found [cat eval {namespace eval ::qzt { lindex [::qztmsgcat::mc 52] 7 }}] 52
check mc-value-len [cat eval {namespace eval ::qzt { llength [::qztmsgcat::mc 7] }}] 9
# en_us is searched first, en after it; a child namespace finds the parent's entry.
check mc-child-ns [cat eval {namespace eval ::qzt::inner { lindex [::qztmsgcat::mc 7] 4 }}] 3
check mc-unknown [cat eval {namespace eval ::qzt { ::qztmsgcat::mc 999 }}] 999
check mc-unknown-format [cat eval {namespace eval ::qzt { ::qztmsgcat::mc {a %s c} b }}] {a b c}
check mc-global-ns [cat eval {::qztmsgcat::mc 52}] 52
check mcunknown [cat eval {::qztmsgcat::mcunknown en {x %d} 5}] {x 5}
check mcunknown-plain [cat eval {::qztmsgcat::mcunknown en plain}] plain
check mcmax [cat eval {namespace eval ::qzt { ::qztmsgcat::mcmax ab abcd abc }}] 4
check mcmax-none [cat eval {::qztmsgcat::mcmax}] 0

# --- mcset, mcupdate, SetFullDesc ---------------------------------------------------------
fresh
check mcset-dest [cat eval {namespace eval ::qzt { ::qztmsgcat::mcset EN 100 "src\n" {} "full\n" 4 1 232 2 2 }}] "src\n"
check mcset-nofull [cat eval {namespace eval ::qzt { ::qztmsgcat::mc 100 }}] [list "src\n" 4 1 232 2 2 {} 100]
check fulldesc-set [cat eval {::qztmsgcat::SetFullDesc 1}] 1
cat eval {namespace eval ::qzt { ::qztmsgcat::mcset en 101 "src\n" %F%L "full\n" 0 0 232 3 3 "dest\n" }}
check mcset-full [cat eval {namespace eval ::qzt { ::qztmsgcat::mc 101 }}] [list "dest\n" 0 0 232 3 3 %F%L 101 "full\n"]
cat eval {namespace eval ::qzt { ::qztmsgcat::mcupdate EN 101 6 2 9 4 }}
check mcupdate-keep [cat eval {namespace eval ::qzt { ::qztmsgcat::mc 101 }}] [list "dest\n" 6 2 9 4 3 %F%L 101 "full\n"]
cat eval {::qztmsgcat::SetFullDesc 0}
cat eval {namespace eval ::qzt { ::qztmsgcat::mcupdate en 101 0 0 232 1 }}
check mcupdate-drop [cat eval {namespace eval ::qzt { ::qztmsgcat::mc 101 }}] [list "dest\n" 0 0 232 1 3 %F%L 101]
check mcupdate-missing [cat eval {namespace eval ::qzt { catch {::qztmsgcat::mcupdate en 555 0 0 232 1} m; set m }}] \
    {message en ::qzt 555 does not exist to update.}
check mcset-args [cat eval {catch {::qztmsgcat::mcset en 1 s a f 0 0 232 1 1 d extra}}] 1

# --- mcsetExternal, mcsetDUNSEL, mcExternal, iterateMsgsExternal --------------------------
fresh
cat eval {::qztmsgcat::SetFullDesc 1}
check ext-dest [cat eval {::qztmsgcat::mcsetExternal abbet 11500 "ext %s\n" "why\n"}] "ext %s\n"
cat eval {::qztmsgcat::mcsetDUNSEL dunsel 12 "d\n" "" "dd\n"}
check ext-value [cat eval {namespace eval ::qzt { ::qztmsgcat::mcExternal abbet 11500 }}] \
    [list "ext %s\n" {} {} {} {} {} {} 11500 "why\n"]
check ext-dunsel [cat eval {namespace eval ::qzt { lindex [::qztmsgcat::mcExternal dunsel 12] 0 }}] "dd\n"
check ext-unknown [cat eval {namespace eval ::qzt { ::qztmsgcat::mcExternal abbet 1 }}] 1
cat eval {
    set ::visited {}
    proc msgTCLentryPoint {value} { lappend ::visited [lindex $value 7] }
    ::qztmsgcat::iterateMsgsExternal abbet
}
check iter-ext-one [cat eval {set ::visited}] 11500
cat eval {set ::visited {}; ::qztmsgcat::iterateMsgsExternal {a b}}
check iter-ext-all [lsort -integer [cat eval {set ::visited}]] {12 11500}
cat eval {set ::visited {}; ::qztmsgcat::iterateMsgsExternal none}
check iter-ext-none [cat eval {set ::visited}] {}

# --- mcmset --------------------------------------------------------------------------------
fresh
check mcmset [cat eval {namespace eval ::qzt { ::qztmsgcat::mcmset en {hello hallo bye tschuess} }}] 4
check mcmset-lookup [cat eval {namespace eval ::qzt { ::qztmsgcat::mc hello }}] hallo
check mcmset-odd [cat eval {catch {::qztmsgcat::mcmset en {a b c}}}] 1

# --- iterateMsgs order, serializeMsgs -------------------------------------------------------
fresh
cat eval {
    foreach n {300 7 52 1000 4} {
        namespace eval ::qzt [list ::qztmsgcat::mcset en $n "m$n\n" {} {} 0 0 232 1 1]
    }
    set ::visited {}
    proc msgTCLentryPoint {value} { lappend ::visited [lindex $value 7] }
    namespace eval ::qzt { ::qztmsgcat::iterateMsgs }
}
check iterate-order [cat eval {set ::visited}] {4 7 52 300 1000}

# serializeMsgs writes the database text to standard output, without a newline.
set child [file join $tmp serialize.tcl]
set f [open $child w]
puts $f [list source $script]
puts $f [list namespace eval ::qzt [list ::qztmsgcat::mcset en 5 "a \"b\" \{c\n" {} {} 0 0 232 4 4]]
puts $f {namespace eval ::qzt { ::qztmsgcat::mcset en 6 "x\n" {} {} 0 0 232 1 1 }}
puts $f {::qztmsgcat::serializeMsgs}
close $f
set out [exec -keepnewline [info nameofexecutable] $child]
array set back $out
check serialize-count [llength $out] 4
check serialize-value [lindex $back([list en ::qzt 5]) 0] "a \"b\" \{c\n"
check serialize-nonl [expr {[string index $out end] ne "\n"}] 1

# --- mcload, mc's first load, mcloadExternal ------------------------------------------------
fresh
file mkdir [file join $tmp bin] [file join $tmp messages] [file join $tmp ams messages] [file join $tmp ext]
set f [open [file join $tmp messages en.msg] w]
puts $f {::qztmsgcat::mcset en 900 "from en\n" {} {} 0 0 232 2 2}
close $f
set f [open [file join $tmp messages en_us.msg] w]
puts $f {::qztmsgcat::mcset en_us 901 "from en_us\n" {} {} 0 0 232 2 2}
close $f
set f [open [file join $tmp ams messages en.msg] w]
puts $f {::qztmsgcat::mcsetDUNSEL dunsel 902 "ams\n" {}}
close $f
set f [open [file join $tmp ext en.msg] w]
puts $f {::qztmsgcat::mcsetExternal abbet 903 "ext\n" {}}
close $f
check mcload-nodir [cat eval [list ::qztmsgcat::mcload [file join $tmp nowhere]]] 0
check mcload-count [cat eval [list namespace eval ::qzt [list ::qztmsgcat::mcload [file join $tmp messages]]]] 2
check mcload-entry [cat eval {namespace eval ::qzt { lindex [::qztmsgcat::mc 901] 0 }}] "from en_us\n"

fresh
check mc-no-kestrow [cat eval {namespace eval ::qzt { catch {::qztmsgcat::mc 4} }}] 1
check iterate-no-kestrow [cat eval {namespace eval ::qzt { catch {::qztmsgcat::iterateMsgs} }}] 1
cat eval [list set ::env(KESTROW) [file join $tmp bin]]
check mc-first-load [cat eval {namespace eval ::qzt { lindex [::qztmsgcat::mc 900] 0 }}] "from en\n"

fresh
cat eval {namespace eval ::qzt { ::qztmsgcat::mcset en 4 "builtin\n" {} {} 0 0 232 4 4 }}
cat eval [list set ::env(KESTROW) [file join $tmp bin]]
cat eval [list set ::env(ZNV_AMS_HOME) [file join $tmp ams]]
cat eval [list set ::env(QZT_EXTERNAL_MSG) [file join $tmp ext]]
check mcloadExternal [cat eval {namespace eval ::qzt { ::qztmsgcat::mcloadExternal }}] 4
check external-builtin-gone [cat eval {namespace eval ::qzt { ::qztmsgcat::mc 4 }}] 4
check external-ams [cat eval {namespace eval ::qzt { lindex [::qztmsgcat::mcExternal dunsel 902] 0 }}] "ams\n"
check external-tool [cat eval {namespace eval ::qzt { lindex [::qztmsgcat::mcExternal abbet 903] 0 }}] "ext\n"

# A malformed message file is a Tcl error that names the file.
fresh
set bad [file join $tmp bad]
file mkdir $bad
set f [open [file join $bad en.msg] w]
puts $f "::qztmsgcat::mcset en 1 \{unbalanced"
close $f
set r [cat eval [list catch [list ::qztmsgcat::mcload $bad] msg]]
check bad-file-code $r 1
check bad-file-named [string match "*[file join $bad en.msg]*" [cat eval {set msg}]] 1

interp delete cat
file delete -force $tmp
if {$failures} {
    puts "$failures case(s) failed"
    exit 1
}
puts "all cases passed"
