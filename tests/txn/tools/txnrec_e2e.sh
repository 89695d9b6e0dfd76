#!/usr/bin/env bash
# Transactions recorded with txnrec read back through the reader calls (zvxrt dump): a
# stream with nested transactions, int and string attributes and a relation, and a
# stream of whole transactions on two fibers. Every line of the dump shows, per fiber,
# the state of its tag, serial number, relation and user attributes (and its nested
# fiber's), which must be active exactly while a transaction runs on that fiber (a slot
# not yet written reads as active in this text, so each fiber is checked from its first
# transaction on).
# usage: txnrec_e2e.sh TXNREC ZVXRT
set -euo pipefail
rec=$1
rt=$2
dir=$(mktemp -d /tmp/txnrec_e2e.XXXXXX)
trap 'rm -rf "$dir"' EXIT

fail=0
check() {
    local what=$1 got=$2 want=$3
    if ! diff -u "$want" "$got" > "$dir/diff.txt"; then
        echo "FAIL: $what"
        cat "$dir/diff.txt"
        fail=1
    fi
}

cat > "$dir/run.txt" <<'IN'
time 100
stream bus accCyTransaction 0
stream pkt accCyMessage 2
stream arr[2] accCyUnit 0
begin /top/bus READ 10 0
attr 1 addr int 16
attr 1 who string alice
begin /top/bus READ 20 1
attr 2 addr int 17
end 2 30
end 1 40
begin /top/bus WRITE 50 0
attr 3 addr int 99
attr 3 addr string x
end 3 60
whole /top/pkt PKT 15 25 0
whole /top/pkt PKT 20 35 0
rel 1 3 user
fiber 2
fibers /top/bus
fibers /top/pkt
nameid hello
nameid world
nameid hello
kind accCyWire
relid consumer
cindle 1812
begin /top/pkt NO 1 0
whole /top/bus NO 1 2 0
free 1
free 2
free 1
close
IN
# Standard output holds one line per command; the library's messages, the writer's two
# notes about the file's form included, go to standard error.
"$rec" "$dir/a.zvx" < "$dir/run.txt" 2> "$dir/rec.err" > "$dir/rec.got"
cat > "$dir/rec.want" <<'OUT'
ok
/top/bus 1605
/top/pkt 1605
/top/arr 1616
1
0
0
2
0
ok
ok
3
0
19
ok
4
5
0
b0
b0
p0 p1
1
2
1
1810
19
CINDLE_TimelessActivity
0
0
ok
ok
ok
ok
OUT
check "txnrec results" "$dir/rec.got" "$dir/rec.want"
grep -q "ERROR - an overloaded name: 'addr'." "$dir/rec.err" || { echo "FAIL: no overload message"; fail=1; }
for note in "ZVX indexing disabled.  This will adversely affect wave draw performance." \
            "ZVX summary optimizations disabled.  This will adversely affect wave draw performance."; do
    [ "$(grep -cxF "$note" "$dir/rec.err")" = 1 ] || { echo "FAIL: not once on standard error: $note"; fail=1; }
done
grep -q "FATAL - a NULL transaction handle in zvxWrtTxFree()." "$dir/rec.err" ||
    { echo "FAIL: a freed handle was accepted again"; fail=1; }

"$rt" dump "$dir/a.zvx" > "$dir/dump.got"
cat > "$dir/dump.want" <<'OUT'
10 0 /top/bus {<Active> <Active> <Inactive> <Active> <Active> {<Active> <Active> <Active>}}
15 0 /top/pkt {{<Active> <Active>} {<Active> <Active>}}
20 0 /top/bus {<Active> <Active> <Inactive> <Active> <Active> {<Active> <Active> <Active>}}
20 0 /top/pkt {{<Active> <Active>} {<Active> <Active>}}
25 0 /top/pkt {{<Inactive> <Inactive>} {<Active> <Active>}}
30 0 /top/bus {<Active> <Active> <Inactive> <Active> <Active> {<Inactive> <Inactive> <Inactive>}}
35 0 /top/pkt {{<Inactive> <Inactive>} {<Inactive> <Inactive>}}
40 0 /top/bus {<Inactive> <Inactive> <Inactive> <Inactive> <Inactive> {<Inactive> <Inactive> <Inactive>}}
50 0 /top/bus {<Active> <Active> <Inactive> <Active> <Inactive> {<Inactive> <Inactive> <Inactive>}}
60 0 /top/bus {<Inactive> <Inactive> <Inactive> <Inactive> <Inactive> {<Inactive> <Inactive> <Inactive>}}
OUT
check "dump of the recorded transactions" "$dir/dump.got" "$dir/dump.want"

"$rt" walk "$dir/a.zvx" > "$dir/walk.txt"
for name in "bus 1605" "b0 1605" "tag 1605" "relation 1605" "addr 1605" "who 1605" "p1 1605" "arr 1616"; do
    grep -q "^ *$name\$" "$dir/walk.txt" || { echo "FAIL: no symbol '$name' in the tree"; fail=1; }
done
exit $fail
