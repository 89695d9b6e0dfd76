# Command forms and switches: server arguments, debug words and the environment,
# process names, user log lines, the shared token between two processes.
source [file join [file dirname [info script]] lib.tcl]
load $env(ROOKERY_LIB)

check init-usage [catch {qzt_RPCInit} m] 1
check init-usage-msg $m "Usage: qzt_RPCInit name"
set env(QZT_RPCDebug) me18
qzt_RPCInit me
check env-debug-after-name [qzt_RPCDebug] "write trace"
qzt_RPCDebug clear
set env(QZT_RPCDebug) 2
qzt_RPCInit other
check env-debug-number [qzt_RPCDebug] "write"
set env(QZT_RPCDebug) me4
qzt_RPCInit third
check env-debug-other-name [qzt_RPCDebug] "write"
unset env(QZT_RPCDebug)
qzt_RPCDebug clear
check process-name [qzt_RPCProcessName] third
check process-name-set [qzt_RPCProcessName cli] cli

# Server forms.
set s [qzt_MakeRPCServer 0]
check_match server-port-0 "sock* 127.0.0.1 *" $s
set s2 [qzt_MakeRPCServer -sigio 1 127.0.0.1:0 {} {}]
check_match server-host-port "sock* 127.0.0.1 *" $s2
check server-bad-port [catch {qzt_MakeRPCServer http} m] 1
check server-bad-port-msg $m "Bad port value: http"
check server-usage [catch {qzt_MakeRPCServer} m] 1
check server-usage-msg $m "Usage: qzt_MakeRPCServer option port ?connectProc? ?closeProc?"
check server-too-many [catch {qzt_MakeRPCServer 0 a b c} m] 1
check server-bad-bool [catch {qzt_MakeRPCServer -sigio maybe 0} m] 1
set busyPort [lindex $s 2]
check server-in-use [catch {qzt_MakeRPCServer $busyPort} m] 1
check_match server-in-use-msg "*\nTrouble making server.\n" $m

# Connect and close scripts of the server run for each accepted connection.
proc onConnect {ch} { lappend ::events connect }
proc onClose {ch} { lappend ::events close }
set s3 [qzt_MakeRPCServer 0 onConnect onClose]
set c [qzt_MakeRPCClient 127.0.0.1 [lindex $s3 2]]
check call-through-scripted-server [qzt_RPC $c expr 1] 1
qzt_RPCClose $c
for {set i 0} {$i < 200 && [llength $::events] < 2} {incr i} { update; after 5 }
check server-scripts $::events {connect close}

# Debug words and the log file of the diagnostic traces.
check debug-file-bad [qzt_RPCDebug file /nonexistent/dir/x.log] "Can't open /nonexistent/dir/x.log\n"
check debug-close [qzt_RPCDebug close] ""
check debug-unknown [qzt_RPCDebug nosuchword] ""
check debug-all-shown [qzt_RPCDebug args trace result status read write] "write read status result trace args"
qzt_RPCDebug clear
check logmsg-off [qzt_RPCLogMsg a b] ""

# A server with a token answers only clients that present it.
lassign [start_peer peer_token_server.tcl s3cret] pipe port
set env(QZT_RPCToken) s3cret
qzt_RPCInit cli
set good [qzt_MakeRPCClient 127.0.0.1 $port]
check token-match [qzt_RPC $good expr 40+2] 42
set env(QZT_RPCToken) wrong
qzt_RPCInit cli
set bad [qzt_MakeRPCClient 127.0.0.1 $port]
check token-mismatch [catch {qzt_RPC $bad expr 1} m] 1
unset env(QZT_RPCToken)
qzt_RPCInit cli
set none [qzt_MakeRPCClient 127.0.0.1 $port]
check token-missing [catch {qzt_RPC $none expr 1} m] 1
check token-good-still [qzt_RPC $good expr 1+1] 2
catch {close $pipe}
finish
