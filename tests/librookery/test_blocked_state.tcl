# The blocked state of the simulator as seen from the GUI shell ("U/I"): the linked
# variable, the state words, the hook the waiting calls run, and the blocked failures.
source [file join [file dirname [info script]] lib.tcl]
load $env(ROOKERY_LIB)
qzt_RPCInit U/I
lassign [start_peer peer_server.tcl] pipe port
set c [qzt_MakeRPCClient 127.0.0.1 $port]

proc settle {} {
    # Lets a late answer arrive so the channel is free again (bounded).
    for {set i 0} {$i < 200 && [qzt_RPCBlocked $::c]} {incr i} { update; after 5 }
}

check linked-start $::cdbg_ostrel_blocked 0
check scan-ends-at-first-state [qzt_cdbg_notify_tarrow enabletrace blocked unblocked] ostrel_is_blocked
check linked-follows $::cdbg_ostrel_blocked 1
set ::fired 0
trace add variable ::cdbg_ostrel_blocked write {apply {args {incr ::fired}}}
check word-signal [qzt_cdbg_notify_tarrow signal] ostrel_has_signalled
check trace-fired $::fired 1
check word-switch [qzt_cdbg_notify_tarrow ignored switch] ostrel_is_switching
check word-only-query [qzt_cdbg_notify_tarrow] ostrel_is_switching
qzt_cdbg_notify_tarrow signal

check rpc-blocked-1 [catch {qzt_RPC $c expr 1} m] 1
check rpc-blocked-1-msg $m "RPC-blocked-1 ostrel signalled cmd: expr 1"
check rdo-blocked-1 [catch {qzt_RDO $c expr 1} m] 1
check rdo-blocked-1-msg $m "RDO-blocked-1 ostrel signalled cmd: expr 1"

qzt_cdbg_force_unblock
check force-unblock $::cdbg_ostrel_blocked 0
check unblocked-call [qzt_RPC $c expr 1+1] 2
qzt_cdbg_force_restore
check force-restore $::cdbg_ostrel_blocked 2
qzt_cdbg_notify_tarrow blocked
qzt_cdbg_force_restore
check restore-only-from-zero $::cdbg_ostrel_blocked 1

# Blocked: the hook runs once per call with the frame id and the call kind.
namespace eval Cdebug {}
proc Cdebug::call_by_tarrow {id kind} { lappend ::hooks $kind [regexp {^0x1[0-9a-f]{7}$} $id] }
check blocked-call [qzt_RPC $c expr 2+2] 4
check blocked-hook $::hooks {RPC 1}
qzt_RDO $c set ::x 1
check blocked-rdo-hook $::hooks {RPC 1 RDO 1}

# A failing hook fails the call; the channel stays busy until the answer arrives.
proc Cdebug::call_by_tarrow {id kind} { error nope }
check hook-fails [catch {qzt_RPC $c expr 5} m] 1
check_match hook-fails-msg "RPC error executing Cdebug::call_by_tarrow 0x1* RPC" $m
check still-busy [qzt_RPCBlocked $c] 1
check busy-refused [catch {qzt_RPC $c expr 6} m] 1
check busy-refused-msg $m "This socket busy!"
settle
check busy-cleared [qzt_RPCBlocked $c] 0
check rdo-hook-fails [catch {qzt_RDO $c set ::x 2} m] 1
check_match rdo-hook-fails-msg "RDO error executing Cdebug::call_by_tarrow 0x1* RDO" $m

# A hook that reports the simulator as signalled.
proc Cdebug::call_by_tarrow {id kind} { qzt_cdbg_notify_tarrow signal }
qzt_cdbg_notify_tarrow blocked
check rpc-blocked-2 [catch {qzt_RPC $c expr 7} m] 1
check rpc-blocked-2-msg $m "RPC-blocked-2 ostrel signalled cmd: expr 7"
settle
qzt_cdbg_notify_tarrow blocked
check rdo-blocked-2 [catch {qzt_RDO $c set ::x 3} m] 1
check rdo-blocked-2-msg $m "RDO-blocked-2 ostrel signalled cmd: set ::x 3"
check rdo-blocked-2-sent [qzt_RPCNotOstrelConnection $c] {}
check rdo-went-out [qzt_RPC $c set ::x] 3

# A connection that is not to the simulator ignores the state.
check not-ostrel-call [qzt_RPC $c expr 8] 8
check not-ostrel-bad [catch {qzt_RPCNotOstrelConnection nosuch} m] 1
check not-ostrel-bad-msg $m "qzt_RPCNotOstrelConnection: Bad channel nosuch"
qzt_cdbg_notify_tarrow unblocked
catch {close $pipe}
finish
