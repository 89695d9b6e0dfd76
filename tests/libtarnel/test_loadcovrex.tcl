# The scoreboard's import of coverage database files written by the coverage library:
# a single test's file, a merged file, values already set, and refusals.
source [file join [file dirname [info script]] lib.tcl]
set dir [scratch]
cd $dir

# Three test files and their merge, written by the coverage test driver.
exec $env(COVTOOL) make-tests tests 3
exec $env(COVTOOL) merge merged.cdb tests/t0.cdb tests/t1.cdb tests/t2.cdb

proc make_db {} {
    set h [tarnel new]
    $h add runnable g group
    $h runnable g add member t1
    $h runnable g add member t2
    $h add runnable t1 task
    $h runnable t1 add param testname first
    $h add runnable t2 task
    $h tree include g
    return $h
}

proc row {h action {columns {testname teststatus seed simtime cputime timeunit username covrexflag}}} {
    set cut [string last / $action]
    lindex [$h score query "SELECT [join $columns {, }] FROM actions WHERE context = ?1 AND rowname = ?2" \
        [list [list [string range $action 0 [expr {$cut - 1}]] [string range $action [expr {$cut + 1}] end]]]] 0
}

set h [make_db]
check load-test [$h score loadcovrex g/t2/execScript tests/t1.cdb] {}
# The test record's fields, times cut to two decimals.
check test-row [row $h g/t2/execScript] {t1 warning 1-1 101.00 0.50 ns tester done}
# A test name the row already has stays.
$h score loadcovrex g/t1/execScript tests/t2.cdb
check name-kept [row $h g/t1/execScript {testname seed}] {first 1-2}
# Nothing else changed.
check others [$h score query {SELECT count(*) FROM actions WHERE covrexflag IS NOT NULL}] 2

# A merged file gives its own figures and nothing of its tests.
$h score clear g/t2/execScript
$h score loadcovrex g/t2/execScript merged.cdb
lassign [row $h g/t2/execScript {coverage seed covrexflag}] coverage seed flag
check_match merged-coverage {[0-9]*.[0-9][0-9]} $coverage
check merged-rest [list $seed $flag] {{} done}
# A coverage figure already there is kept.
$h score clear g/t2/execScript
$h score event {20210304T050607 done g/t2/execScript passed/ok {} {} {} {} 12.5}
$h score loadcovrex g/t2/execScript merged.cdb
check coverage-kept [row $h g/t2/execScript {coverage covrexflag}] {12.5 done}

# Refusals change nothing.
set before [$h score query {SELECT * FROM actions ORDER BY rowid}]
check_error no-file [list $h score loadcovrex g/t1/execScript nosuch.cdb] \
    "Opening 'nosuch.cdb' for streaming read"
write_file garbage.cdb "\nnot a coverage database\n"
check_error garbage [list $h score loadcovrex g/t1/execScript garbage.cdb] \
    "Opening 'garbage.cdb' for streaming read"
check_error no-row [list $h score loadcovrex g/t9/execScript merged.cdb] \
    "Action 'g/t9/execScript' not found"
check_error no-context [list $h score loadcovrex t1 merged.cdb] "Action 't1' has no context"
check_error too-few [list $h score loadcovrex g/t1/execScript] \
    "wrong # args: should be \"$h score loadcovrex <action> <covrexfile>\""
check unchanged [$h score query {SELECT * FROM actions ORDER BY rowid}] $before
$h dirty 0
$h close

# The failed open is also said on standard output.
lassign [child {
    set h [tarnel new]
    $h add runnable t task
    $h tree include t
    catch {$h score loadcovrex t/execScript nosuch.cdb} msg
    puts "result: $msg"
    $h dirty 0
    $h close
}] out err
check stdout $out "ERROR: Opening 'nosuch.cdb' for streaming read\nresult: Opening 'nosuch.cdb' for streaming read\n"
finish
