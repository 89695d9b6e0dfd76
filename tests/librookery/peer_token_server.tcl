# A peer for test_commands: like peer_server, with the shared token set from argv.
set env(QZT_RPCToken) [lindex $argv 0]
source [file join [file dirname [info script]] peer_server.tcl]
