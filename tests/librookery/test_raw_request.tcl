# The exact bytes of a first request, answered by hand from a raw socket server that
# sends no connect frame; split and batched answers; malformed answers.
source [file join [file dirname [info script]] lib.tcl]
load $env(ROOKERY_LIB)
qzt_RPCInit cli

set ::reply {}
proc accept {c h p} {
    fconfigure $c -translation binary -blocking 0
    set ::bytes($c) {}
    fileevent $c readable [list got $c]
}
# Collects one request, then answers with the pieces in ::reply, 20 ms apart.
proc got {c} {
    append ::bytes($c) [read $c]
    if {[eof $c]} { close $c; return }
    if {[string length $::bytes($c)] < 10} return
    scan [string range $::bytes($c) 2 9] %x len
    if {[string length $::bytes($c)] < 10 + $len} return
    set ::request $::bytes($c)
    set ::bytes($c) {}
    # The first piece goes out at once: a caller waiting on file events only sees no timers.
    puts -nonewline $c [lindex $::reply 0]
    flush $c
    set delay 20
    foreach piece [lrange $::reply 1 end] {
        after $delay [list catch [list apply {{c p} {puts -nonewline $c $p; flush $c}} $c $piece]]
        incr delay 20
    }
}
set srv [socket -server accept -myaddr 127.0.0.1 0]
set port [lindex [fconfigure $srv -sockname] 2]

set ::reply [list "r 0000000c 10000001 42"]
set c [qzt_MakeRPCClient 127.0.0.1 $port]
check first-request-result [qzt_RPC $c set a 1] 42
check first-request-bytes $::request "e 00000013 10000001 {set a 1}"

# An answer split inside its header and its payload comes out whole.
set f [frame r 0x10000003 {{a b}}]
set ::reply [list [string range $f 0 4] [string range $f 5 15] [string range $f 16 end]]
check split-answer [qzt_RPC $c list a b] "a b"

# Status and result frames in one segment: the remote error with its options.
set opts "-code 1 -level 0 -errorcode {MY CODE} -errorinfo {remote trace}"
set ::reply [list [frame x 0x10000004 "1 [list $opts]"][frame r 0x10000005 failed]]
check batched-error-code [catch {qzt_RPC $c anything} msg] 1
check batched-error-msg $msg failed
check batched-error-code-var $::errorCode {MY CODE}
check_match batched-error-info "remote trace*" $::errorInfo

# The -timeout text stands in the result until the answer replaces it.
set ::reply [list [frame r 0x10000009 done]]
check timeout-text-replaced [qzt_RPC $c -timeoutR x] done

# A compressed answer made by hand is restored.
set text [string repeat "abc " 2000]
set packed [zlib compress [list $text]]
set body " 10000006 [string length [list $text]] $packed"
set ::reply [list [format "R %08x" [string length $body]]$body]
check compressed-answer [qzt_RPC $c string repeat {abc } 2000] $text

# -timeout takes no value: the next word starts the command.
set ::reply [list [frame r 0x10000007 {{}}]]
qzt_RPC $c -timeout 5 info level
check timeout-word-is-command [string range $::request 20 end] "{5 info level}"
set ::reply [list [frame r 0x10000008 {{}}]]
qzt_RPC $c -e {file window} puts hi
check events-prefix [string range $::request 20 end] "{puts hi}"

qzt_RPCClose $c
finish
