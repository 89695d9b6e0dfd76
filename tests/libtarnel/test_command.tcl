# The tarnel command: handle numbering, new, open modes, info, save, close, trace, and how a
# handle name is resolved.
source [file join [file dirname [info script]] lib.tcl]
set dir [scratch]
cd $dir

check package [package present tarnel] 1.0

# Numbering: every new and every open naming a file takes a number, failed or not.
check first-new [tarnel new] tarnel_1
check_error open-RW {tarnel open f.xml RW} "Bad open mode, should be ro or rw"
check next-new [tarnel new] tarnel_3
foreach mode {r readonly RO ""} {
    check_error open-mode-$mode [list tarnel open f.xml $mode] "Bad open mode, should be ro or rw"
}
check_error open-missing {tarnel open} {wrong # args: should be "tarnel open dbFile ?mode?"}
check_error open-nofile-consumes {tarnel open nosuch.xml} \
    "Cannot open database file 'nosuch.xml': No such file or directory"
check after-failures [tarnel new] tarnel_9

check new-text [tarnel_1 text] "<?xml version=\"1.0\"?>\n<tarnel version=\"1.0\"/>\n"
check new-file [tarnel_1 file] ""

# Argument errors of the command itself.
check_error no-sub {tarnel} {wrong # args: should be "tarnel subcommand ..."}
check_error bad-sub {tarnel frob} \
    {bad subcommand "frob": must be close, info, new, open, save, or trace}
check_error info-args {tarnel info} {wrong # args: should be "tarnel info dbHandle"}
check_error close-args {tarnel close} {wrong # args: should be "tarnel close dbHandle"}
check_error save-args {tarnel save} {wrong # args: should be "tarnel save dbHandle ?filename?"}
check_error save-no-file {tarnel save tarnel_1} \
    {wrong # args: should be "tarnel save dbHandle filename ?stylesheet?"}
check_error handle-no-sub {tarnel_1} {wrong # args: should be "tarnel_1 subcommand ..."}
check_error trace-args {tarnel trace} {wrong # args: should be "tarnel trace {on|off} ?traceFile?"}
check_error trace-on-args {tarnel trace on} {wrong # args: should be "tarnel trace on traceFile"}
check_error trace-word {tarnel trace maybe} {bad subcommand "maybe": must be off or on}

# A name is only a handle when its command is one of ours.
proc tarnel_77 {args} { return fake }
foreach name {puts tarnel_77 nosuch tarnel_2} {
    check_error handle-$name [list tarnel info $name] "Database handle '$name' not found"
}

# Info, save, dirty flag and close.
tarnel_1 add runnable r1 task
check_error dirty-close {tarnel close tarnel_1} "Database modified, must save before closing"
check_error dirty-close-handle {tarnel_1 close} "Database modified, must save before closing"
check still-open [llength [info commands tarnel_1]] 1
check save-result [tarnel save tarnel_1 out.xml] ""
check info-after-save [tarnel info tarnel_1] \
    "Command token : tarnel_1\nTARNEL filename : out.xml\nAccess mode   : ReadWrite\nDb dirty Flag : 0\n"
check info-handle [tarnel_1 info] [tarnel info tarnel_1]
tarnel_1 add attr x 1
check info-dirty [lindex [split [tarnel_1 info] \n] 3] "Db dirty Flag : 1"
tarnel_1 dirty 0
check close-after-dirty-0 [tarnel close tarnel_1] ""
check closed [llength [info commands tarnel_1]] 0
check_error closed-handle {tarnel info tarnel_1} "Database handle 'tarnel_1' not found"

set rw [tarnel open out.xml rw]
set def [tarnel open out.xml]
set ro [tarnel open out.xml ro]
check mode-rw [lindex [split [$rw info] \n] 2] "Access mode   : ReadWrite"
check mode-default [lindex [split [$def info] \n] 2] "Access mode   : ReadWrite"
check mode-ro [lindex [split [$ro info] \n] 2] "Access mode   : ReadOnly"
check open-file [$ro file] out.xml
check ro-names [$ro runnables] r1
check_error ro-save-handle [list $ro save] "The 'tarnel save' command cannot be used in read-only mode"
check_error ro-save-cmd [list tarnel save $ro x.xml] \
    "The 'tarnel save $ro' command cannot be used in read-only mode"
check ro-dirty-query [$ro dirty] 0
foreach h [list $rw $def $ro] { $h close }

# Deleting a handle command any other way frees the database (no close check).
set h [tarnel new]
$h add runnable r task
rename $h ""
check renamed-away [llength [info commands $h]] 0
set slave [interp create]
$slave eval [list load $env(TARNEL_LIB) Tarnel]
set sh [$slave eval {tarnel new}]
$slave eval [list $sh add runnable r task]
interp delete $slave
check slave-deleted 1 1

# The trace: every invocation, before its arguments are looked at, words in braces when
# empty or holding white space; `trace on` goes to the previous file, `trace off` is traced.
tarnel trace on trace1.txt
set h [tarnel new]
$h add runnable {my test} task
catch {$h runnable {my test} attr name x}
catch {$h attr {}}
catch {tarnel bogus "a\tb"}
catch {$h}
tarnel trace on trace2.txt
$h dirty 0
tarnel trace off
$h dirty 0
check trace-file-1 [read_file trace1.txt] [join [list \
    "tarnel new" \
    "$h add runnable {my test} task" \
    "$h runnable {my test} attr name x" \
    "$h attr {}" \
    "tarnel bogus {a\tb}" \
    "$h" \
    "tarnel trace on trace2.txt" ""] \n]
check trace-file-2 [read_file trace2.txt] "$h dirty 0\ntarnel trace off\n"
check_error trace-bad-file {tarnel trace on [file join nosuchdir t.txt]} \
    "Cannot open trace file for writing"
tarnel trace off

finish
