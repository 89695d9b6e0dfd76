#!/bin/bash
# Runs the zvxdyn driver on a script of commands and compares every output line.
set -u
prog="$1"
fail=0
check() {
    local got
    got=$(printf '%s\n' "$1" | "$prog")
    if [ "$got" != "$2" ]; then
        echo "FAIL: '$1'"
        echo "  expected: '$2'"
        echo "  got:      '$got'"
        fail=1
    fi
}
check "buf 10" "len 10 cap 11"
check "$(printf 'buf 10\nresize 20')" "$(printf 'len 10 cap 11\nlen 20 cap 25')"
check "$(printf 'buf 10\nresize 4\nresize 11\nresize 12')" "$(printf 'len 10 cap 11\nlen 4 cap 11\nlen 11 cap 11\nlen 12 cap 15')"
check "buf 0" "len 0 cap 0"
check "flat q32 1,2,3" "00000003000000010000000200000003 size 16"
check "flat q32 -" "00000000 size 4"
check "flat str abc" "00000003616263 size 7"
check "flat str -" "00000000 size 4"
check "flat aa32 5=50,2=20" "0000000200000002000000140000000500000032 size 20"
check "read q32 00000003000000010000000200000003" "1,2,3"
check "read q32 0000000300000001000000020000" "error corrupt"
check "read q32 ffffffff" "error corrupt"
check "read str 00000003616263" "abc"
check "read str 00000004616263" "error corrupt"
check "read aa32 0000000200000002000000140000000500000032" "2=20,5=50"
check "read aa32 0000000200000002000000140000000500" "error corrupt"
check "apply q32 1,2,3 200400000009" "9,1,2,3"
check "apply q32 - 28080000000300000005" "5,5,5"
check "apply q32 - 2200" "-"
check "apply q32 1,2 200800000009" "error corrupt"
check "apply str abc 01000000030164" "abcd"
check "apply aa32 5=7,2=1 250400000005" "2=1"
# A string log symbol: the full record of the first text, then only the changed tail;
# an unchanged text adds nothing.
check "strlog abc abcd abcd ab" "$(printf '1c0000000000000000490109010000000003616263\n4c000701000000030164\n\n4c0006010000000200')"
exit $fail
