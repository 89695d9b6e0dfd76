# A server that dies while a call waits on it: the call fails with an empty result, and
# errorCode and errorInfo say why.
source [file join [file dirname [info script]] lib.tcl]
load $env(ROOKERY_LIB)
qzt_RPCInit cli

lassign [start_peer peer_server.tcl] pipe port
set c [qzt_MakeRPCClient 127.0.0.1 $port]
check before [qzt_RPC $c expr 1+1] 2
check dies-code [catch {qzt_RPC $c eval {after 100; exit}} m] 1
check dies-result $m ""
check_match dies-errorcode "RPC EOF $c *EOF*" $::errorCode
check_match dies-errorinfo "RPC(cli,$c): Unexpected EOF on * channel $c while waiting for the answer to \"eval {after 100; exit}\"\n*" $::errorInfo
check channel-gone [catch {qzt_RPCBlocked $c} m] 1
catch {close $pipe}
finish
