# The scoreboard's SQL tables: filling from the tree, events, dynamic actions, queries,
# clear, loadev, callbacks and the trace.
source [file join [file dirname [info script]] lib.tcl]
set dir [scratch]
cd $dir
set env(TZ) UTC

# A database with a sequential group g{t1,t2}; extra runnables for the dynamic cases.
proc make_db {} {
    set h [tarnel new]
    $h add runnable g group
    $h runnable g add attr sequential yes
    $h runnable g add member t1
    $h runnable g add member t2
    $h add runnable t1 task
    $h runnable t1 add param testname first
    $h add runnable t2 task
    $h tree include g
    return $h
}

proc rows {h} {
    $h score query {SELECT context, rowname, rowtype FROM actions ORDER BY junban}
}

set h [make_db]
$h score config depend 1
check_error clear-before-open [list $h score clear] \
    "SQL error (clearing scoreboard): the scoreboard is not open"
check rows [rows $h] [list {{} <root> empty} {{} g group} {g preScript action} {g t1 task} \
    {g/t1 execScript action} {g t2 task} {g/t2 execScript action} {g postScript action}]
check actions [$h score actions] {g/preScript g/t1/execScript g/t2/execScript g/postScript}
check actions-slice [$h score actions 1 2] {g/t1/execScript g/t2/execScript}
check_error actions-args [list $h score actions 1] \
    "wrong # args: should be \"$h score actions ?index count?\""
check arcs [lsort [concat {*}[$h score query {
    SELECT a.context || '/' || a.rowname || ' <- ' || b.context || '/' || b.rowname
    FROM arcs JOIN actions a ON a.rowid = arcs.target JOIN actions b ON b.rowid = arcs.origin}]]] \
    [lsort {{g/postScript <- g/preScript} {g/t1/execScript <- g/preScript}
        {g/t2/execScript <- g/t1/execScript} {g/postScript <- g/t1/execScript}
        {g/postScript <- g/t2/execScript}}]
check properties [$h score query {SELECT rowname, properties, testname FROM actions
    WHERE rowtype <> 'action' ORDER BY junban}] \
    {{<root> {} {}} {g {Sequential Group Runnable} {}} {t1 {Task Runnable} first} {t2 {Task Runnable} {}}}
check pending [$h score query {SELECT DISTINCT runstatus FROM actions WHERE rowtype = 'action'}] \
    pending
check_error config-after-open [list $h score config depend 0] \
    "Scoreboard configuration must precede other operations"
check indexes [lsort [$h score query {SELECT name FROM sqlite_master WHERE type = 'index'}]] \
    {actionIndex junbanIndex}
check fields-match [$h score query {SELECT group_concat(name, ' ') FROM pragma_table_info('actions')}] \
    [list [list [join [dict keys [$h score fields]]]]]

# Events.
$h score event {20210304T050607 launched g/t1/execScript}
check launched [$h score query {SELECT launchtime, datetime, runstatus FROM actions
    WHERE context = 'g/t1' AND rowname = 'execScript'}] \
    {{{2021-03-04 05:06:07} {2021-03-04 05:06:07} launched}}
check launch-asint [$h score query {SELECT timeAsInt(launchtime) FROM actions
    WHERE context = 'g/t1' AND rowname = 'execScript'}] 1614834367
$h score event {20210304T050700 running g/t1/execScript hostA}
$h score event {20210304T050800 done g/t1/execScript passed/ok {} cov.db ok 42 71.5}
check done [$h score query {SELECT runstatus, extstatus, hostname, covrexfile, covrexflag,
    teststatus, seed, coverage, tplancov, cookMixStat(runstatus, extstatus), event FROM actions
    WHERE context = 'g/t1' AND rowname = 'execScript'}] \
    [list [list passed ok hostA cov.db load ok 42 71.5 {} {Passed (Ok)} \
        {20210304T050800 done g/t1/execScript passed/ok {} cov.db ok 42 71.5}]]
$h score event {20210304T050900 merge g/t1/execScript proxy.db x 80 {}}
check merge [$h score query {SELECT covrexproxy, coverage, tplancov FROM actions
    WHERE context = 'g/t1' AND rowname = 'execScript'}] {{proxy.db 71.5 {}}}
$h score event {20210304T051000 done g/t2/execScript failed}
check done-short [$h score query {SELECT runstatus, extstatus, hostname, covrexflag FROM actions
    WHERE context = 'g/t2' AND rowname = 'execScript'}] {{failed {} {} {}}}
$h score event {bad-time suspended g/t2/execScript}
check suspended [$h score query {SELECT runstatus, datetime FROM actions
    WHERE context = 'g/t2' AND rowname = 'execScript'}] {{suspended {}}}
$h score event {20210304T051100 eligible g/preScript named}
check eligible [$h score query {SELECT runstatus, testname FROM actions
    WHERE context = 'g' AND rowname = 'preScript'}] {{eligible named}}
check ignored-short [$h score event {onlyone}] ""
check ignored-name [$h score event {20210304T051100 unheard g/x}] ""
check_error too-few [list $h score event {20210304T050607 launched}] \
    "Too few arguments (2) in 'launched' event, event record: '20210304T050607 launched'\n"
check_error too-few-resumed [list $h score event {t resumed}] \
    "Too few arguments (2) in 'suspended' or 'resumed' event, event record: 't resumed'\n"
check_error no-context [list $h score event {t launched noslash}] \
    "Action 'noslash' has no context, event record: 't launched noslash'\n"
# Dynamic actions: a missing action of an existing instance slots in after its others.
$h score event {20210304T051300 launched g/t1/extra}
check dynamic [$h score actions] \
    {g/preScript g/t1/execScript g/t1/extra g/t2/execScript g/postScript}
check dynamic-junban [$h score query {SELECT group_concat(junban, ' ') FROM
    (SELECT junban FROM actions ORDER BY junban)}] [list [list [join {1 2 3 5 6 7 8 9 10}]]]
check dynamic-status [$h score query {SELECT runstatus FROM actions
    WHERE context = 'g/t1' AND rowname = 'extra'}] launched
# Outside text only ever reaches SQLite as a bound value: the name is stored as it is.
$h score event [list 20210304T051200 launched "g/t2/x'); DROP TABLE actions; --"]
check injection [lindex [$h score actions] 4] "g/t2/x'); DROP TABLE actions; --"
# A path the tree cannot supply leaves the event a no-op.
check dynamic-unknown [$h score event {20210304T051201 launched nosuch/execScript}] ""
check dynamic-unknown-rows [llength [$h score actions]] 6

# clear: one action, then all.
$h score clear g/t1/execScript
check clear-one [$h score query {SELECT runstatus, hostname, launchtime, coverage FROM actions
    WHERE context = 'g/t1' AND rowname = 'execScript'}] {{pending {} {} {}}}
check clear-other [$h score query {SELECT runstatus FROM actions
    WHERE context = 'g/t2' AND rowname = 'execScript'}] suspended
$h score clear
check clear-all [$h score query {SELECT DISTINCT runstatus FROM actions WHERE rowtype = 'action'}] \
    pending
check_error clear-no-context [list $h score clear nothing] "Action 'nothing' has no context"

# Queries: value types, input rows, errors, the collation and the functions.
check query-types [$h score query {SELECT 1, 2.5, 'a b', NULL, x'41'}] {{1 2.5 {a b} {} A}}
check query-input [$h score query {SELECT ?1 || 'x', ?2} {{a} {b c}}] {{ax {}} {bx c}}
check query-input-literal [$h score query {SELECT ?} {{{'; DROP TABLE actions; --}}}] \
    [list [list {'; DROP TABLE actions; --}]]
check_error query-bad [list $h score query bogus] \
    {SQL error (preparing statement): near "bogus": syntax error [bogus]}
check_error query-args [list $h score query] \
    "wrong # args: should be \"$h score query <statement> \[<inputrows>\]\""
check collation [$h score query {SELECT column1 FROM (VALUES ('ok'), ('fatal'), ('Me'),
    ('warn'), ('zzz'), ('aaa'), ('error')) ORDER BY column1 COLLATE teststatus}] \
    {zzz aaa ok warn error fatal Me}
check functions [$h score query {SELECT cookRunStat('eligible'), cookExtStat('done', 'script'),
    cookExtStat(NULL, 'x') IS NULL, cookMixStat('done', ''), cookRawStat('done', 'ok'),
    cookRawStat('done', NULL), timeAsInt('2021-03-04 05:06:07'), timeAsInt('junk'),
    timeAsText('20210304T050607', '%H:%M')}] \
    {{Pending {Exit Code} 1 Done done/ok done 1614834367 0 05:06}}

# The DDL is plain SQL that the sqlite3 program accepts.
set ddl [join [concat {*}[$h score query {SELECT sql FROM sqlite_master WHERE sql IS NOT NULL}]] ";\n"]
write_file ddl.sql "$ddl;\n"
check ddl-count [llength [$h score query {SELECT sql FROM sqlite_master WHERE sql IS NOT NULL}]] 9
check ddl-sqlite3 [catch {exec sqlite3 :memory: < ddl.sql} out] 0
check ddl-sqlite3-out $out ""

# begin and end: end drops the rows still pending.
$h score event {20210304T060000 begin}
$h score event {20210304T060000 launched g/t2/execScript}
$h score event {20210304T070000 end}
check get-begin [$h score get begin] {2021-03-04 06:00:00}
check get-end [$h score get end] {2021-03-04 07:00:00}
check end-deletes [$h score actions] g/t2/execScript

# destroy: the next use walks the tree again with the default configuration.
$h score destroy
check after-destroy [$h score actions] {g/preScript g/t1/execScript g/t2/execScript g/postScript}
check arcs-off [$h score query {SELECT count(*) FROM arcs}] 0
$h dirty 0
$h close

# deleteScript rows.
set h [make_db]
$h score config delete 1
check delete-rows [$h score actions] [list g/preScript g/t1/execScript g/t1/deleteScript \
    g/t2/execScript g/t2/deleteScript g/postScript g/deleteScript]
$h dirty 0
$h close

# The status callback: seven values as words of their own after the command's words.
set h [make_db]
set ::calls {}
proc record {tag args} { lappend ::calls [list $tag {*}$args] }
$h score callback status [list record {a [b]}]
$h score actions
# Four inserted actions, and the postScript row's move after its group's rows.
check callback-inserts [llength $::calls] 6
check callback-insert [lindex $::calls 0] {{a [b]} UP 1 g preScript pending 1 1}
set ::calls {}
$h score event {20210304T050607 launched g/t1/execScript}
check callback-update $::calls [list {{a [b]} DN 0 g/t1 execScript pending 1 1} \
    {{a [b]} UP 0 g/t1 execScript launched 1 1}]
set ::calls {}
$h score event {20210304T050608 launched g/t1/execScript}
check callback-same [lindex $::calls 1] {{a [b]} UP 0 g/t1 execScript launched 0 1}
# A failing callback is reported and the statement goes on.
proc failing {args} { error "cb broke" }
$h score callback status failing
lassign [child {
    set h [tarnel new]
    $h add runnable t task
    $h tree include t
    proc failing {args} { error "cb broke" }
    $h score callback status failing
    puts [$h score actions]
}] out err
check callback-error $out "Error: update callback: 'cb broke'\nt/execScript\n"
# A callback that destroys the scoreboard mid-statement is refused; one that closes the
# handle leaves the command to finish.
proc destroyer {args} { catch {$::h score destroy} ::msg }
$h score callback status destroyer
$h score event {20210304T050609 running g/t2/execScript hostB}
check destroy-refused $::msg "score destroy: the scoreboard is in use"
proc treekiller {args} { catch {$::h tree destroy} ::msg }
$h score callback status treekiller
$h score event {20210304T050610 launched g/t2/execScript}
check tree-destroy-refused $::msg "tree destroy: the scoreboard is using the tree"
proc closer {args} { if {[info commands $::h] ne {}} { $::h dirty 0; $::h close } }
$h score callback status closer
$h score event {20210304T050611 done g/t2/execScript passed}
check closed-in-callback [info commands $h] ""

# loadev: every line, stopping at the first failing one.
set h [make_db]
write_file events.txt [join {
    {20210304T050607 launched g/t1/execScript}
    {}
    {20210304T050608 running g/t1/execScript hostC}
    {20210304T050609 launched}
    {20210304T050610 launched g/t2/execScript}
} \n]
check_error loadev-stops [list $h score loadev events.txt] \
    "Too few arguments (2) in 'launched' event, event record: '20210304T050609 launched'\n"
check loadev-applied [$h score query {SELECT runstatus, hostname FROM actions
    WHERE rowtype = 'action' AND rowname = 'execScript' ORDER BY junban}] \
    {{running hostC} {pending {}}}
check_error loadev-missing [list $h score loadev nosuch.txt] "File 'nosuch.txt' not found"
check_error loadev-args [list $h score loadev] \
    "wrong # args: should be \"$h score loadev <rmevfile>\""
$h dirty 0
$h close

# Dynamic iterations: "m~*" is the placeholder of a repetition known only at run time;
# its instances take its place. A name from the event is matched literally.
set h [tarnel new]
$h add runnable d group
$h runnable d add attr sequential yes
$h runnable d add member m
$h runnable d add member last
$h add runnable m task
$h runnable m add attr foreach *
$h add runnable last task
$h tree include d
check placeholder [$h score actions] {d/preScript d/m~*/execScript d/last/execScript d/postScript}
$h score event {20210304T050607 launched d/m~7/execScript}
check dynamic-iteration [$h score actions] \
    {d/preScript d/m~7/execScript d/m~*/execScript d/last/execScript d/postScript}
check dynamic-row [$h score query {SELECT context, rowtype FROM actions WHERE rowname = 'm~7'}] \
    {{d task}}
# "m*~7" names the runnable "m*", not a pattern: it does not take the place of "m~*".
$h add runnable {m*} task
$h score event {20210304T050608 launched d/m*~7/execScript}
check dynamic-glob-literal [$h score actions] [list d/preScript d/m~7/execScript \
    d/m~*/execScript d/last/execScript d/m*~7/execScript d/postScript]
$h dirty 0
$h close

# loadcovrex of a file that is not there (test_loadcovrex.tcl reads real ones).
set h [make_db]
check_error loadcovrex [list $h score loadcovrex g/t1/execScript x.db] \
    "Opening 'x.db' for streaming read"
$h dirty 0
$h close

# The trace prints each statement as it runs.
lassign [child {
    set h [tarnel new]
    $h score config trace 1
    $h score query {SELECT 42}
}] out err
check_match trace-query "*Trace: SELECT 42\n*" $out
check_match trace-ddl "*Trace: CREATE TABLE actions (rowid INTEGER PRIMARY KEY, junban INTEGER, context TEXT,*" $out
finish
