# The scoreboard's status words, time texts, configuration and fields.
source [file join [file dirname [info script]] lib.tcl]
set h [tarnel new]

foreach {word want} {
    noexec {} eligible Pending launched Queued resumed Running
    running Running done Done {not yet DONE} {Not Yet Done} suspended Suspended
} {
    check runstatus-$word [$h score runstatus $word] $want
}
foreach {word want} {
    retry Resource script {Exit Code} covrex {COVREX Error} merge {Merge Error}
    timeout Timeout {user KILL} {User Kill}
} {
    check extstatus-$word [$h score extstatus done $word] $want
}
check status-mix [$h score status done script] "Done (Exit Code)"
check status-empty-ext [$h score status done ""] Done
check status-run [$h score status launched] Queued

set env(TZ) UTC
check timeasint-T [$h score timeasint 20210304T050607] 1614834367
check timeasint-dash [$h score timeasint {2021-03-04 05:06:07}] 1614834367
foreach bad {20210304T0506071 2021-03-04 {} junk {2021-03-04 05:06:07 x}} {
    check timeasint-bad-$bad [$h score timeasint $bad] 0
}
check timeastext [$h score timeastext 20210304T050607 {%Y/%m/%d %H.%M.%S %a}] \
    "2021/03/04 05.06.07 Thu"
check timeastext-bad [$h score timeastext nonsense %Y] ""

check config-text [$h score config] \
    "Scoreboard includes deleteScript : 0\nScoreboard includes dependencies : 0\nSQLite query tracing enabled     : 0\n"
$h score config depend 1
check config-depend [$h score config depend] 1
check_error config-flag [list $h score config nosuch] \
    {bad flagName "nosuch": must be delete, depend, or trace}
check fields-count [llength [$h score fields]] 62
check fields-head [lrange [$h score fields] 0 5] {rowid number junban number context string}
check fields-tail [lrange [$h score fields] end-1 end] {event string}
check get-begin [$h score get begin] ""
check_error get-item [list $h score get middle] {bad <data-item> "middle": must be begin or end}
check_error callback-name [list $h score callback other cmd] \
    {bad flagName "other": must be status}
check_error callback-args [list $h score callback status] \
    "wrong # args: should be \"$h score callback <callback> <command>\""
check_error score-args [list $h score] "wrong # args: should be \"$h score subcommand ...\""
$h score destroy
check destroyed-config [$h score config depend] 0
check query-after-destroy [$h score query {select 1}] 1
finish
