# The token without QZT_RPCToken: the first server makes a private secret file, clients
# of the same user present it, raw peers without it are refused, servers that take other
# machines' peers do not start without a token, and folders that are not private are not
# used.
source [file join [file dirname [info script]] lib.tcl]
load $env(ROOKERY_LIB)
qzt_RPCInit cli

set tokenFile $env(XDG_RUNTIME_DIR)/rookery/token

proc read_file {path} {
    set fh [open $path]
    set text [read $fh]
    close $fh
    return $text
}

# Sends raw bytes to the port and returns what comes back before the peer closes
# (or <timeout>).
proc raw_exchange {port bytes} {
    set s [socket 127.0.0.1 $port]
    fconfigure $s -translation binary -blocking 0
    set ::raw($s) {}
    fileevent $s readable [list apply {{s} {
        append ::raw($s) [read $s]
        if {[eof $s]} { set ::rawDone($s) $::raw($s) }
    }} $s]
    puts -nonewline $s $bytes
    flush $s
    set got [wait_for ::rawDone($s)]
    close $s
    unset ::raw($s) ::rawDone($s)
    return $got
}

# Two processes of one user talk as before, through the secret the server made.
lassign [start_peer peer_server.tcl] pipe port
check file-made [file exists $tokenFile] 1
check file-mode [file attributes $tokenFile -permissions] 00600
check folder-mode [file attributes [file dirname $tokenFile] -permissions] 040700
set secret [string trim [read_file $tokenFile]]
check_match secret-256-bits [string repeat {[0-9a-f]} 64] $secret
set c [qzt_MakeRPCClient 127.0.0.1 $port]
check same-user-call [qzt_RPC $c expr 6*7] 42

# A raw peer that does not present the secret gets no answer: the server closes.
set connect "c 00000003 * "
set request [frame e 0x10000001 {{exec id}}]
check_match raw-without-secret $connect [raw_exchange $port $request]
check_match raw-wrong-secret $connect [raw_exchange $port [frame i 0x10000001 "1 [string repeat 0 64]"]$request]
# The same bytes after the handshake with the secret are answered.
set answered [raw_exchange $port "[frame i 0x10000001 "1 $secret"][frame e 0x10000002 {{set ok yes}}][frame z 0x10000003 {}]"]
check_match raw-with-secret "c 00000003 * r 0000000* yes*" $answered
qzt_RPCClose $c
close $pipe

# A second server of the user keeps the secret the first one made.
lassign [start_peer peer_server.tcl] pipe port
check secret-kept [string trim [read_file $tokenFile]] $secret
close $pipe

# Without XDG_RUNTIME_DIR the file lives in a private folder in the home directory.
set runtime $env(XDG_RUNTIME_DIR)
unset env(XDG_RUNTIME_DIR)
lassign [start_peer peer_server.tcl] pipe port
set homeFile $env(HOME)/.rookery/token
check home-file-mode [file attributes $homeFile -permissions] 00600
check home-folder-mode [file attributes [file dirname $homeFile] -permissions] 040700
set c [qzt_MakeRPCClient 127.0.0.1 $port]
check home-call [qzt_RPC $c expr 1+1] 2
qzt_RPCClose $c
close $pipe
set env(XDG_RUNTIME_DIR) $runtime

# A fresh process making a server: {code result}.
proc try_server {args} {
    set script "load [list $::env(ROOKERY_LIB)]; qzt_RPCInit srv
        set code \[catch {qzt_MakeRPCServer $args} m\]; puts -nonewline \[list \$code \$m\]; exit"
    return [exec $::env(TCLSH) << $script 2>/dev/null]
}

# A folder others can read is refused by servers; so is a file others can read.
file attributes [file dirname $tokenFile] -permissions 0755
lassign [try_server 0] code m
check open-folder-refused $code 1
check_match open-folder-message "*token folder * is not a private folder of this user (mode 755)*Trouble making server.*" $m
file attributes [file dirname $tokenFile] -permissions 0700
file attributes $tokenFile -permissions 0644
lassign [try_server 0] code m
check open-file-refused $code 1
check_match open-file-message "*token file $tokenFile is not a private file*" $m
file attributes $tokenFile -permissions 0600

# A server for other machines' peers needs a token; QZT_RPCToken empty means none.
set env(QZT_RPCToken) ""
lassign [try_server -host 0.0.0.0 0] code m
check open-host-refused $code 1
check_match open-host-message "*server on host 0.0.0.0 * needs a token*Trouble making server.*" $m
# On loopback an empty variable still turns the token off, as before.
lassign [try_server 0] code m
check loopback-without-token $code 0
unset env(QZT_RPCToken)
finish
