# Hiding and grouping in a stock wish: hidden states take their connections with them
# and leave the drawn page, -getallhidden lists them, and a group replaces two states
# whose schema file, sourced into a fresh database, gives the original machine back.
source [file join [file dirname [info script]] check.tcl]
fsmwidget .f -width 400 -height 300
pack .f
update
.f fsm new m
foreach s {IDLE RUN WAIT DONE} { .f load state $s }
.f load connection IDLE RUN
.f load connection RUN WAIT
.f load connection WAIT DONE
.f load connection IDLE DONE

check nothing-hidden {.f flag -getallhidden} {}
check hide-run {.f flag -hide {state RUN}} {}
check hide-twice {.f flag -hide {state RUN}} {State RUNalready hidden}
check all-hidden {.f flag -getallhidden} {{state RUN} {connection RUN WAIT} {connection IDLE RUN} }
check query {list [.f flag {state RUN}] [.f flag {connection IDLE DONE}]} {-hide -unhide}
check bad-kind {.f flag -hide {attr @name state IDLE}} {ERROR: flag -hide|-unhide attr @name state IDLE: must refer to state or connection.}
.f show
check hidden-not-searched {lsort [.f search state *]} {{state DONE} {state IDLE} {state WAIT}}
check hidden-has-no-box {catch {.f bbox {state RUN}}} 1
check after-show {.f flag -unhide {state RUN}} {flag command for re-layout to be issued after increment command}
.f increment
.f flag -hide {state WAIT}
check unhide-keeps-hidden-end {.f flag -unhide {state RUN}; .f flag -getallhidden} {{state WAIT} {connection RUN WAIT} {connection WAIT DONE} }
.f flag -unhideall
.f show
check all-back {llength [.f search connection *]} 4

# Grouping: A and B both lead to the outside state X, which keeps one connection
# from the group.
.f fsm new g
foreach s {A B X Y} { .f load state $s }
.f load state A -attr @name Idle
.f load connection A X
.f load connection B X
.f load connection A B
.f load connection Y A
set schema [file join [pwd] morrant_group_[pid].tcl]
check group {.f creategroup {{state A} {state B}} -name G -filename $schema} {}
check group-connections {lsort [.f search connection *]} {{connection G X} {connection Y G}}
check no-hiding-with-groups {.f flag -hide {state X}} {component can not be hided when some states are already grouped.}
.f show
check group-drawn {llength [.f bbox {state G}]} 4

# The schema file brings the replaced states back in a fresh database.
set fh [open $schema]; set text [read $fh]; close $fh
check schema-first-line {lindex [split $text \n] 0} {fsm new first}
check schema-last-line {lindex [split $text \n] end-1} {show}
check source-schema {.f source $schema} {}
file delete $schema
check back-states {lsort [.f search state *]} {{state A} {state B}}
check back-connection {.f search connection A B} {{connection A B}}
check back-attr {.f search -long state A} {{state A -attr @name Idle -attr @fillcolor #00ff00}}

destroy .f
finish
