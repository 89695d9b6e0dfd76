# Child of test_bad_frames: a client whose raw server answers its request with the
# bytes given (in hex); prints what the call and the channel became.
load $env(ROOKERY_LIB)
after 10000 {puts timeout; exit 3}
qzt_RPCInit cli
if {[llength $argv] > 1} { qzt_RPCDebug compressionthreshold [lindex $argv 1] }
set answer [binary decode hex [lindex $argv 0]]
proc accept {c h p} {
    fconfigure $c -translation binary -blocking 0
    fileevent $c readable [list apply {{c} {
        if {[read $c] ne ""} { puts -nonewline $c $::answer; flush $c }
        if {[eof $c]} { close $c }
    }} $c]
}
set srv [socket -server accept -myaddr 127.0.0.1 0]
set c [qzt_MakeRPCClient 127.0.0.1 [lindex [fconfigure $srv -sockname] 2]]
set code [catch {qzt_RPC $c set a 1} msg]
puts stderr "call: $code <$msg>"
set n 0
while {[incr n] < 100 && ![catch {qzt_RPCBlocked $c}]} { update; after 5 }
puts stderr "after: [catch {qzt_RPCBlocked $c} m] <$m>"
