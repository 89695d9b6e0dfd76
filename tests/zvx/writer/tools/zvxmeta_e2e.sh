#!/bin/bash
# Runs the meta-data database's driver over command lines and compares every output line.
# Usage: zvxmeta_e2e.sh ZVXMETA
set -u
META=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/zvxmeta.XXXXXX")
trap 'rm -rf "$work"' EXIT
fails=0

# check NAME: feeds $work/in to the driver and compares with $work/want.
check() {
    "$META" < "$work/in" > "$work/got" 2> "$work/err"
    local rc=$?
    if [ $rc -ne 0 ]; then
        echo "FAIL $1: exit $rc"; cat "$work/err"; fails=$((fails + 1)); return
    fi
    if ! diff -u "$work/want" "$work/got" > "$work/diff"; then
        echo "FAIL $1"; cat "$work/diff"; fails=$((fails + 1))
    fi
}

# Serial numbers, fields, a record-to-symbols link, the bytes and the export.
cat > "$work/in" <<'EOF'
hasobjects
write
export
export
record timing
record reset
hasobjects
field 1 period 2 1 1.5
field 1 at 6 1 5
ref a
ref b [ 7 : 0 ]
ref a
link drives 1 2 1 2
recordbyid 2
recordbyid 3
recordbyid 0
write
write
export
export
restart
export
EOF
cat > "$work/want" <<'EOF'
0
1c
0 {1}
0 
ok 1
ok 2
1
ok
ok
ref 1
ref 2
ref 1
ok 3
reset
none
error 20 ZVX_META_BAD_SN
3c0674696d696e67000000013c057265736574000000023c06706572696f64000000033c026174000000043c095b2037203a2030205d000000053c0664726976657300000006440000000100000001000000020200000003000000013ff80000000000000600000004000000010000000000000005440000000200000002000000004501000000060000000300000002000000000000000000000002000000010000000000000002000000051c
1c
0 {7 1 timing} {7 2 reset} {7 3 period} {7 4 at} {7 5 {[ 7 : 0 ]}} {7 6 drives} {2 1 1} {2 2 2} {3 1 3 2 1 {1.5}} {3 1 4 6 1 {{0 5}}} {5 6 3 1 2 2 {{} 0} {{} 5}}
0 
0 8 {7 1 timing} {7 2 reset} {7 3 period} {7 4 at} {7 5 {[ 7 : 0 ]}} {7 6 drives} {1} {2 1 1} {3 1 3 2 1 {1.5}} {3 1 4 6 1 {{0 5}}} {2 2 2} {5 6 3 1 2 2 {{} 0} {{} 5}}
EOF
check "serials, bytes and export"

# A text of 300 characters: 255, its 32-bit length, the bytes. Kinds 1, 3, 5 and 6.
long=$(printf 'x%.0s' $(seq 300))
longhex=$(printf '78%.0s' $(seq 300))
printf '%s\n' "record r" "field 1 t 4 1 $long" "write" "new" "record r" \
    "field 1 n 1 3 -2 7 2147483647" "field 1 p 3 2 /top/a word" "field 1 s 5 3 a c nosuch" \
    "field 1 w 6 1 -1" "write" > "$work/in"
{
    echo "ok 1"
    echo "ok"
    echo "3c0172000000013c01740000000244000000010000000100000001040000000200000001ff0000012c${longhex}1c"
    echo "ok 1"
    echo "ok"
    echo "ok"
    echo "ok"
    echo "ok"
    echo "3c0172000000013c016e000000023c0170000000033c0173000000043c01770000000544000000010000000100000004010000000200000003fffffffe000000077fffffff030000000300000002062f746f702f6104776f7264050000000400000003000000010000000300000000060000000500000001ffffffffffffffff1c"
} > "$work/want"
check "texts and value kinds"

# Sub-paths: the query against each link's reference; square and parenthesised forms never
# agree; element counts must be equal.
cat > "$work/in" <<'EOF'
ref a [ 7 : 0 ]
ref a [ 0 : 7 ]
ref a ( 3 )
ref a ( 5 downto 0 )
ref a ( 5 )
ref a .a[3:0]
ref b
link l1 2 6 1
link l2 2 7 2
link l3 2 7 3
link l4 2 7 4
link l5 2 7 5
link l6 2 7 6
ref a [ 3 ]
ref a ( 3 downto 0 )
ref a .a[2]
ref a .a
links l1 8
links l2 8
links l1 9
links l3 9
links l4 9
links l5 9
links l3 8
links l6 10
links l6 11
links l6 7
links l1 nosuch
links nosuch 8
EOF
cat > "$work/want" <<'EOF'
ref 1
ref 2
ref 3
ref 4
ref 5
ref 6
ref 7
ok 1
ok 2
ok 3
ok 4
ok 5
ok 6
ref 8
ref 9
ref 10
ref 11
1
2
none
3
4
none
none
6
none
6
error 17 ZVX_META_BAD_SYMBOL
error 19 ZVX_META_NOT_FOUND
EOF
check "sub-path matching"

# Errors: checks in their order, unknown handles, the names and the stored codes.
cat > "$work/in" <<'EOF'
record
field 9 f 1 1 3
record r
field 1 f 7 0
field 1 f 1 0
field 1 f 0 1 3
link l 1 1
link l 1 1 5
link l 3 1
link l 2 1 1
ref nosuch
errname 0
errname 19
errname 37
errname 38
seterror 36
seterror 37
hasobjects
EOF
cat > "$work/want" <<'EOF'
error 12 ZVX_META_BAD_NAME
error 8 ZVX_META_NULL_HANDLE
ok 1
error 13 ZVX_META_UNKNOWN_VALUE_KIND
error 15 ZVX_META_BAD_COUNT
error 13 ZVX_META_UNKNOWN_VALUE_KIND
error 15 ZVX_META_BAD_COUNT
error 17 ZVX_META_BAD_SYMBOL
error 14 ZVX_META_UNKNOWN_LINK_KIND
error 17 ZVX_META_BAD_SYMBOL
error 17 ZVX_META_BAD_SYMBOL
ZVX_META_OK
ZVX_META_NOT_FOUND
ZVX_META_LAST_ERROR
ZVX_META_UNKNOWN_ERROR
36
1
1
EOF
check "errors"

if [ $fails -ne 0 ]; then
    echo "$fails case(s) failed"
    exit 1
fi
echo "all cases passed"
