# search and highlight_connected_path in a stock wish: glob patterns over states and
# connections, exact ids, the long form and positions, and forward paths (at most 32)
# added to the highlights.
source [file join [file dirname [info script]] check.tcl]
fsmwidget .f -width 400 -height 300
pack .f
update
.f fsm new m
.f load state IDLE -attr @name Idle
foreach s {RUN WAIT DONE} { .f load state $s }
.f load connection IDLE RUN
.f load connection RUN WAIT
.f load connection RUN DONE
.f load connection WAIT DONE

set usage {ERROR: wrong # args: must be "search ?-exact? ?-long? ?-conn? ?-pos? ?-icase? type pattern ?pattern?".}
check states {lsort [.f search state *]} {{state DONE} {state IDLE} {state RUN} {state WAIT}}
check glob {lsort [.f search state {[RW]*}]} {{state RUN} {state WAIT}}
check from-run {lsort [.f search c* RUN]} {{connection RUN DONE} {connection RUN WAIT}}
check to-done {lsort [.f search connection * DONE]} {{connection RUN DONE} {connection WAIT DONE}}
check states-first {lindex [.f search * RUN] 0} {state RUN}
check case {.f search state idle} {}
check icase {.f search -icase state idle} {{state IDLE}}
check exact {.f search -exact connection RUN WAIT} {{connection RUN WAIT}}
check exact-unknown {.f search -exact state NOPE} {}
check exact-icase {.f search -exact -icase state IDLE} $usage
check too-few {.f search state} $usage
check long {.f search -long state IDLE} {{state IDLE -attr @name Idle}}
check no-pos-yet {.f search -pos state RUN} {{state RUN}}
.f show
check pos {regexp {^\{state RUN -x -?[0-9]+ -y -?[0-9]+\}$} [.f search -pos state RUN]} 1

check path-unknown {.f highlight_connected_path S9 DONE} {ERROR: State : S9 does not exist}
check path-usage {.f highlight_connected_path IDLE} {ERROR: wrong # args: must be "highlight_connected_path highlight_connected_path ?-all start_state end_state".}
check path-one {.f highlight_connected_path IDLE DONE; .f highlight} {{state IDLE} {state RUN} {state WAIT} {state DONE} {connection IDLE RUN} {connection RUN WAIT} {connection WAIT DONE}}
.f highlight {}
check path-all {.f highlight_connected_path -all IDLE DONE; .f highlight_len} 12
.f highlight {}
check path-backwards {.f highlight_connected_path DONE IDLE; .f highlight_len} 0

# Forty distinct forward paths: the first 32 are highlighted.
.f fsm new wide
.f load state S
.f load state E
for {set i 0} {$i < 40} {incr i} {
    .f load state M$i
    .f load connection S M$i
    .f load connection M$i E
}
.f show
check thirty-two {.f highlight_connected_path -all S E; .f highlight_len} [expr {32 * 5}]
check first-highlighted {lindex [.f highlight] 0} {state S}

destroy .f
finish
