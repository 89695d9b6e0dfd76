# A peer interpreter for the end-to-end tests: serves remote calls on a loopback port,
# prints the port, and ends when its standard input closes (or after 30 s at most).
load $env(ROOKERY_LIB)
qzt_RPCInit srv
proc onConnect {ch} { set ::client $ch }
set s [qzt_MakeRPCServer 0 onConnect]
puts [lindex $s 2]
flush stdout
after 30000 exit
fconfigure stdin -blocking 0
fileevent stdin readable { if {[read stdin] eq "" && [eof stdin]} exit }
vwait forever
