# The handle subcommands: the table, document items, runnables and the element families,
# defaults and allowed values, the name index through edits, read-only databases and the
# argument errors.
source [file join [file dirname [info script]] lib.tcl]
set dir [scratch]
cd $dir

set h [tarnel new]

# The table is whole: "s" is ambiguous between sandbox, save and score.
check_error ambiguous-s [list $h s] "ambiguous subcommand \"s\": must be add, attr, clear,\
 close, default, dirty, file, expand, groups, info, method, methods, msgcb, param, params,\
 runnable, runnables, sandbox, save, score, tasks, text, tree, usertcl, usertcls, validate,\
 or values"

# Defaults and allowed values.
foreach {element attr default values} {
    action launch ostrel {ostrel exec}
    localfile type copy {copy link}
    localfile append no {no yes}
    parameter type text {text tcl file}
    runnable sequential no {no yes}
} {
    check default-$element-$attr [$h default $element $attr] $default
    check values-$element-$attr [$h values $element $attr] $values
}
check values-runnable-type [$h values runnable type] {group task base}
check_error default-runnable-type [list $h default runnable type] \
    "Attribute \"type\" of element \"runnable\" does not have a default."
check def-abbrev [$h def localfile type] copy
check_error default-args [list $h default action] \
    "wrong # args: should be \"$h default elementTag attributeName\""
check_error default-bad-element [list $h default task type] \
    "bad elementTag \"task\": must be action, localfile, parameter, or runnable"
check_error default-bad-attr [list $h values action type] \
    "bad attributeName \"type\": must be launch"

# Document items.
$h add attr owner me
check root-attr [$h attr owner] me
$h add attr owner ""
check root-attr-removed [$h attr owner] ""
$h add runnable r1 task
$h add runnable r1 task
check one-r1 [$h runnables] r1
$h add runnable g group
$h add runnable b base
$h add runnable t2 task
check groups [$h groups] g
check tasks [$h tasks] {r1 t2}
$h add method m0
$h add method
$h add usertcl u1
$h add usertcl u2
$h add usertcl u1
check methods [$h methods] {m0 {}}
check usertcls [$h usertcls] {u2 u1}
$h add comment "a note"
check_error add-items [list $h add bogus] \
    "bad dataItem \"bogus\": must be attr, comment, method, runnable, or usertcl"
check_error add-runnable-args [list $h add runnable x] \
    "wrong # args: should be \"$h add runnable runnableName runnableType\""
check_error add-args [list $h add] "wrong # args: should be \"$h add dataItem\""

# Runnable queries and attributes.
check type [$h runnable r1 type] task
$h add runnable notype task
$h runnable notype add attr type ""
check_error no-type [list $h runnable notype type] "Runnable 'notype' has no type"
check sequential-default [$h runnable g attr sequential] no
check attr-absent [$h runnable g attr base] ""
check_error runnable-missing [list $h runnable nosuch type] "Runnable 'nosuch' not found"
check_error runnable-args [list $h runnable r1] \
    "wrong # args: should be \"$h runnable runnableName subcommand\""

# Members, parameters, local files, methods and actions of a runnable.
$h runnable g add member r1
$h runnable g add member t2
check members [$h runnable g members] {r1 t2}
$h runnable r1 add param seed 1
$h runnable r1 add param seed 5
$h runnable t2 add param seed 2
$h runnable t2 add param depth 3
check param-replaced [$h runnable r1 param seed] 5
check runnable-params [$h runnable t2 params] {seed depth}
check params-unique [$h params] {seed depth}
check doc-param-values [$h param seed] {5 2}
check doc-param-type [$h param depth attr type] text
check_error doc-param-missing [list $h param nosuch attr type] "Parameter 'nosuch' not found"
check none-named [$h runnable r1 param nosuch] ""
check_error none-named-attr [list $h runnable r1 param nosuch attr type] \
    "Parameter 'nosuch' not found"
$h runnable r1 param seed add attr type tcl
check param-attr [$h runnable r1 param seed attr type] tcl
$h runnable r1 param seed add attr type ""
check param-attr-default [$h runnable r1 param seed attr type] text
$h runnable r1 add localfile lf
$h runnable r1 localfile lf add attr src a.txt
$h runnable r1 localfile lf add command {cp a b}
check localfiles [$h runnable r1 localfiles] {{name lf src a.txt type {} expand {} executable {} append {}}}
check localfile-type [$h runnable r1 localfile lf attr type] copy
check localfile-append [$h runnable r1 localfile lf attr append] no
check localfile-commands [$h runnable r1 localfile lf commands] {{cp a b}}
$h runnable r1 add method m1
$h runnable r1 method m1 add command {a 'b c' d}
$h runnable r1 method m1 add command second
check method-command-words [$h method r1/m1 command] {a {b c} d}
check method-commands [$h method r1/m1 commands] {{a 'b c' d} second}
check runnable-methods [$h runnable r1 methods] m1
$h method m0 add command {x "y z"}
check doc-method-slash [$h method /m0 command] {x {y z}}
check doc-method-plain [$h method m0 commands] {{x "y z"}}
check_error doc-method-missing [list $h method r1/nosuch attr a] "Method 'r1/nosuch' not found"
$h runnable r1 add action execScript
$h runnable r1 action execScript add command {run it}
check launch-default [$h runnable r1 action execScript attr launch] ostrel
$h runnable r1 action execScript add attr launch exec
check launch-set [$h runnable r1 action execScript attr launch] exec
check hasaction [$h runnable r1 hasaction execScript] 1
check hasaction-no [$h runnable r1 hasaction postScript] 0
check_error action-missing [list $h runnable r1 action postScript commands] \
    "Action 'postScript' not found"
check_error action-args [list $h runnable r1 action execScript] \
    "wrong # args: should be \"$h runnable r1 action actionName subcommand\""
check_error family-add-args [list $h runnable r1 action execScript add attr x] \
    "wrong # args: should be \"$h runnable r1 action execScript add attr attrName attrValue\""
check_error param-family-no-commands [list $h runnable r1 param seed commands] \
    "bad subcommand \"commands\": must be add, attr, clear, or delete"
$h runnable r1 action execScript clear commands
check action-cleared [$h runnable r1 action execScript commands] ""
$h runnable r1 action execScript delete
check action-deleted [$h runnable r1 hasaction execScript] 0
# An action whose name is "*" is found by its tag only, never by a path.
$h runnable t2 add action first
$h runnable t2 add action second
check_error star-action [list $h runnable t2 action * delete] "Action '*' not found"
check star-kept [$h runnable t2 hasaction first] 1

# Position keys.
check key-end [$h runnable @end attr name] notype
check key-1 [$h runnable @1 attr name] r1
check key-2 [$h runnable @2 attr name] g

# Classification: flags and icon words.
foreach {attrs code type} {
    {type task} 2 task
    {type base} 1 base
    {type group} 4 group
    {type group sequential yes} 12 seq
    {type group sequential yes foreach {1 2}} 44 seq-rep
    {type task if {$x}} 18 task-cond
    {type task unless 1 repeat 3} 50 task-cond-rep
    {type other} 0 unknown
    {if {$y}} 16 unknown-cond
    {type task if {} repeat {}} 2 task
} {
    $h add runnable c x
    $h runnable c add attr type ""
    foreach {a v} $attrs { $h runnable c add attr $a $v }
    check iconcode-$type [$h runnable c iconcode] $code
    check icontype-$type [$h runnable c icontype] $type
}

# The name index through rename, copy, delete and clear.
$h runnable r1 add attr name s1
check renamed [$h runnable s1 type] task
check_error old-name [list $h runnable r1 type] "Runnable 'r1' not found"
$h runnable s1 copy s2
check copy-found [$h runnable s2 param seed] 5
$h runnable s2 add attr type base
check copy-apart [$h runnable s1 type] task
$h runnable s2 delete
check_error deleted [list $h runnable s2 type] "Runnable 's2' not found"
$h runnable s1 clear params
check cleared-params [$h runnable s1 params] ""
$h clear runnables
check_error cleared [list $h runnable s1 type] "Runnable 's1' not found"
check cleared-list [$h runnables] ""
check methods-kept [$h methods] {m0 {}}
$h add runnable z task
$h clear all
check_error cleared-all [list $h runnable z type] "Runnable 'z' not found"
check cleared-all-text [$h text] "<?xml version=\"1.0\"?>\n<tarnel version=\"1.0\"/>\n"

# Keys with quotes are names like any other and never become part of a path.
$h add runnable a task
$h add runnable "it's" group
$h add runnable {x" or "1"="1} task
check_error injection [list $h runnable "x' or '1'='1" delete] "Runnable 'x' or '1'='1' not found"
check apostrophe [$h runnable "it's" type] group
$h runnable "it's" add param "p'q" v
check apostrophe-param [$h param "p'q"] v
check dquote [$h runnable {x" or "1"="1} type] task
check all-kept [$h runnables] [list a "it's" {x" or "1"="1}]

# User Tcl elements.
$h add usertcl u
$h usertcl u add content {puts "a<b & c"}
check usertcl-content [$h usertcl u content] {puts "a<b & c"}
$h usertcl u add attr file f.tcl
check usertcl-attr [$h usertcl u attr file] f.tcl
$h usertcl u clear content
check usertcl-cleared [$h usertcl u content] ""
$h usertcl u delete
check_error usertcl-missing [list $h usertcl u content] "Usertcl 'u' not found"

# Documents method family: clear usertcl.
$h add method mm
$h method mm add attr kind k
check doc-method-attr [$h method mm attr kind] k
$h method mm clear all
check doc-method-cleared [$h method mm commands] ""
$h method mm delete
check doc-method-deleted [$h methods] ""

# Read-only databases refuse every edit with the words up to the rule's limit.
$h add runnable R task
$h runnable R add action A
$h runnable R add param P 1
$h add method M
$h add usertcl U
$h save ro.xml
set r [tarnel open ro.xml ro]
foreach {words count} {
    {add attr x 1} 3
    {clear all} 3
    {dirty 1} 3
    {save} 2
    {runnable R add param q 1} 5
    {runnable R clear all} 5
    {runnable R copy S} 5
    {runnable R delete} all
    {runnable R action A add attr launch exec} 7
    {runnable R action A clear all} 7
    {runnable R action A delete} all
    {runnable R param P add comment c} 7
    {method M add command c} 5
    {method M delete} all
    {usertcl U add content c} 5
    {usertcl U delete} all
} {
    set shown [expr {$count eq "all" ? $words : [lrange $words 0 [expr {$count - 2}]]}]
    check_error ro-[join $words -] [list $r {*}$words] \
        "The 'tarnel $shown' command cannot be used in read-only mode"
}
check ro-dirty [$r dirty] 0
check ro-query [$r runnable R param P] 1
check ro-unchanged [$r text] [read_file ro.xml]
$r close

# A failing edit leaves the document and the dirty flag as they were.
$h dirty 0
set before [$h text]
foreach {name body msg} {
    action-space {runnable R add action {a b}} "'a b' is not a valid XML name"
    action-digit {runnable R add action 1x} "'1x' is not a valid XML name"
    attr-lt {add attr a<b 1} "'a<b' is not a valid XML name"
    attr-space {runnable R add attr {x y} 1} "'x y' is not a valid XML name"
    comment-dashes {add comment a--b} "comment 'a--b' may not contain \"--\" or end in \"-\""
    comment-end {runnable R add comment a-} "comment 'a-' may not contain \"--\" or end in \"-\""
} {
    check_error bad-$name [list $h {*}$body] $msg
}
check_error bad-control [list $h runnable R add param p "a\x01b"] \
    "'a\x01b' holds a character that XML 1.0 cannot carry"
check_error bad-nul [list $h usertcl U add content "a\x00b"] \
    "'a\x00b' holds a character that XML 1.0 cannot carry"
check unchanged-after-errors [$h text] $before
check clean-after-errors [$h dirty] 0

# The message callback is kept as a copy.
set cb {lappend ::got}
$h msgcb $cb
set cb other
check msgcb-kept 1 1
check_error msgcb-args [list $h msgcb] "wrong # args: should be \"$h msgcb command\""

$h dirty 0
$h close
finish
