# Malformed and oversized frames from a peer close the channel with the header report;
# the waiting call fails instead of hanging.
source [file join [file dirname [info script]] lib.tcl]

proc run_case {answer args} {
    set hex [binary encode hex [encoding convertto iso8859-1 $answer]]
    catch {exec $::env(TCLSH) [file join $::here peer_bad_answer.tcl] $hex {*}$args 2>@1} out
    return $out
}

set header "qzt_DoIt: incorrect read of header! lenbuf="
set cases {
    bad-kind       {q 00000003 1 }                      {q 00000003}
    hex-length     {r 0000001g 10000001 x}              {r 0000001g}
    oversized      {r 7fffffff 10000001 x}              {r 7fffffff}
    short-length   {r 0000 10000001 x}                  {r 0000 100}
    bad-zlib       {R 00000016 10000001 5 not-zlib-at-all} {R 00000016}
    upper-close    {Z 00000003 1 }                      {Z 00000003}
}
foreach {name answer shown} $cases {
    set out [run_case $answer]
    check_match $name-report "*$header$shown*" $out
    check_match $name-call "*call: 1 <>*" $out
    check_match $name-closed "*after: 1 <qzt_RPCBlocked: Bad channel sock*" $out
}

# A compressed frame whose stream inflates to another length than it announces.
set text {{set a 1}}
set packed [zlib compress $text]
set body " 10000001 99 $packed"
set out [run_case [format "R %08x" [string length $body]]$body]
check_match wrong-inflated-length "*$header*" $out

# A well-formed answer still works in the same harness.
set out [run_case {r 0000000c 10000001 ok}]
check_match good-answer "*call: 0 <ok>*" $out
finish
