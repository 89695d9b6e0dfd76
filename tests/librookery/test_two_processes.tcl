# Two tclsh processes calling each other: results, remote errors with their trace and
# code, nested calls back, asynchronous calls with callbacks, compression, handshake
# forms, debug switches and closing from the far side.
source [file join [file dirname [info script]] lib.tcl]

# The write trace shows whether a frame went out compressed.
set logdir [file join [pwd] rookery_e2e_[pid]]
file delete -force $logdir
file mkdir $logdir
set env(DEBUG_PREFIX) $logdir/
load $env(ROOKERY_LIB)
qzt_RPCInit cli

lassign [start_peer peer_server.tcl] pipe port
set c [qzt_MakeRPCClient localhost:$port]

check expr [qzt_RPC $c expr 6*7] 42
check words-as-elements [qzt_RPC $c list {a b} c] {{a b} c}

# A remote error carries its message, code and trace.
check error-code [catch {qzt_RPC $c error boom {} {MY CODE}} msg] 1
check error-message $msg boom
check error-errorcode $::errorCode {MY CODE}
check_match error-info "boom\n    while executing\n\"error boom {} {MY CODE}\"*" $::errorInfo
check continue-code [catch {qzt_RPC $c return -level 0 -code continue} msg] 4
check after-error [qzt_RPC $c expr 1+1] 2

# The server calls back into this interpreter while this call waits for it.
proc here {} { return "from client [pid]" }
check nested-call [qzt_RPC $c eval {qzt_RPC $::client here}] "from client [pid]"
check nested-via-proc [qzt_RPC $c eval {qzt_RPC $::client expr 3*3}] 9

# Asynchronous calls: callbacks and error scripts come back as frames of their own.
proc done {v} { set ::done $v }
qzt_RDO $c -callback done expr 1+1
check rdo-callback [wait_for ::done] 2
proc oops {msg} { set ::oops [list $msg $::errorInfo] }
qzt_RDO $c -onerror oops error bad
lassign [wait_for ::oops] oopsMsg oopsInfo
check rdo-onerror $oopsMsg bad
check_match rdo-onerror-info "bad*while executing*" [lindex $oopsInfo 0]
unset ::done
qzt_RDO $c -callback done -onerror oops expr 5+5
check rdo-both [wait_for ::done] 10
check rdo-plain-result [qzt_RDO $c set ::async 1] {}
check rdo-plain-ran [qzt_RPC $c set ::async] 1

# A 4096-byte one-word command crosses compressed, and a large answer comes back whole.
qzt_RPCDebug write
qzt_RPC $c expr 6*7
set name [string repeat p 4096]
qzt_RPC $c proc $name {} {return ok}
check long-word-command [qzt_RPC $c $name] ok
set big [string repeat "0123456789abcdef" 40000]
check large-answer [string equal [qzt_RPC $c string repeat $big 1] $big] 1
qzt_RPCDebug clear
set log [lindex [glob -nocomplain $logdir/*_debug.tid-*.pid-[pid].log] 0]
set fh [open $log]
set trace [read $fh]
close $fh
check_match compressed-write "*write(cli,$c): <E 00000*?compressed?>*" $trace
check_match uncompressed-write "*write(cli,$c): <e 000000*expr 6\\*7*" $trace

# Debug switches and the compression threshold.
check debug-answer [qzt_RPCDebug read write compressionthreshold 100] "write read compressionthreshold100"
check debug-zero-leaves [qzt_RPCDebug compressionthreshold 0] "write read compressionthreshold100"
check small-threshold-works [qzt_RPC $c string length [string repeat x 150]] 150
check debug-clear [qzt_RPCDebug clear] ""
qzt_RPCDebug compressionthreshold 4096
qzt_RPCDebug clear

# The host and port forms of the client command.
set c2 [qzt_MakeRPCClient localhost ${port}R]
check port-with-R [qzt_RPC $c2 expr 2+3] 5
check busy-free [qzt_RPCBlocked $c2] 0
check bad-host-port [catch {qzt_MakeRPCClient localhost nonsense} m] 1
check bad-host-port-msg $m "Bad host & port specified: 'nonsense' hostname 'localhost'"
check client-usage [catch {qzt_MakeRPCClient a b c} m] 1
check client-usage-msg $m "Usage: qzt_MakeRPCClient host port ?-onclose proc?"

# Closing from the far side runs this side's close script.
proc closed {ch} { set ::closed $ch }
set c3 [qzt_MakeRPCClient -onclose closed 127.0.0.1 $port]
check c3-works [qzt_RPC $c3 expr 7] 7
qzt_RPC $c3 proc closeme {} {qzt_RPCClose $::client}
qzt_RDO $c3 closeme
check far-close [wait_for ::closed] $c3
check far-close-gone [catch {qzt_RPC $c3 expr 1} m] 1

# This side closes: the channel leaves the table.
qzt_RPCClose $c2
check closed-unknown [catch {qzt_RPCClose $c2} m] 1
check closed-unknown-msg $m "qzt_RPCClose: Bad channel $c2"

# The peer process ends: the waiting call fails instead of hanging.
set pid [pid $pipe]
check peer-exit-call [catch {qzt_RPC $c exit} m] 1
check peer-exit-gone [catch {qzt_RPCBlocked $c} m] 1
catch {close $pipe}
file delete -force $logdir
finish
