#!/usr/bin/env bash
# The reader calls on files made through the writer calls: the information block (the
# end time is the last time written: the close's time only goes to the trace), the
# tree walked through the child iterators, path lookup, and logical names in use.
# usage: zvxrt_e2e.sh ZVX_WR ZVXRT
set -euo pipefail
wr=$1
rt=$2
dir=$(mktemp -d /tmp/zvxrt_e2e.XXXXXX)
trap 'rm -rf "$dir"' EXIT
cp "$(dirname "$0")/../../writer/tools/logger_design.txt" "$dir/design.txt"

fail=0
check() {
    local what=$1 got=$2 want=$3
    if ! diff -u "$want" "$got" > "$dir/diff.txt"; then
        echo "FAIL: $what"
        cat "$dir/diff.txt"
        fail=1
    fi
}

"$wr" "$dir/a.zvx" 6 1 < "$dir/design.txt" > /dev/null 2>&1

"$rt" info "$dir/a.zvx" > "$dir/info.txt"
grep -v '^creationTime \|^releaseText ' "$dir/info.txt" > "$dir/info.got"
cat > "$dir/info.want" <<'OUT'
endTime 5
endDelta 0
archiveCount 14
resolution 6
apiVersion 1.10
formatVersion FORMAT
productText PRODUCT
compressed 1
platform Win32
startTime 0
startDelta 0
indexed INDEXED
headerMagic 0x1076
OUT
ver=$(sed -n 's/^formatVersion //p' "$dir/info.txt")
prod=$(sed -n 's/^productText //p' "$dir/info.txt")
idx=$(sed -n 's/^indexed //p' "$dir/info.txt")
sed -i "s/FORMAT/$ver/; s/PRODUCT/$prod/; s/INDEXED/$idx/" "$dir/info.want"
check "info" "$dir/info.got" "$dir/info.want"
[[ "$ver" =~ ^[0-9]+\.[0-9][0-9]$ ]] || { echo "FAIL: format version text '$ver'"; fail=1; }

"$rt" walk "$dir/a.zvx" > "$dir/walk.got"
cat > "$dir/walk.want" <<'OUT'
/ 1000
  top 20
    r 30
    n 25
      [2] 216
      [1] 216
      [0] 216
    x 282
    e 280
    st 1100
    blk 1020
      q 30
    u1 1010
      b 1100
      w 25
        [0] 216
        [1] 216
        [2] 216
        [3] 216
  pkg 1040
    b2 1100
OUT
check "walk" "$dir/walk.got" "$dir/walk.want"

"$rt" find "$dir/a.zvx" /top/blk/q top/u1/w /top/nothing rt:/top/x other:/top/x > "$dir/find.got"
cat > "$dir/find.want" <<'OUT'
/top/blk/q -> /top/blk/q
top/u1/w -> /top/u1/w
/top/nothing -> NULL
rt:/top/x -> /top/x
other:/top/x -> NULL
OUT
check "find" "$dir/find.got" "$dir/find.want"

"$rt" open "$dir/a.zvx" one two one > "$dir/open.got"
cat > "$dir/open.want" <<OUT
open one ok
open two ok
open one error 19 zvxPackReset: Logical name one already in use by $dir/a.zvx

OUT
check "open under a name in use" "$dir/open.got" "$dir/open.want"

if "$rt" info "$dir/missing.zvx" > "$dir/missing.txt"; then
    echo "FAIL: a missing file opened"; fail=1
fi
grep -q '^error 4 ' "$dir/missing.txt" || { echo "FAIL: missing file text"; cat "$dir/missing.txt"; fail=1; }
# Values over time: the first value of each signal starts its logging (mode 1), later
# ones are events; several deltas at one time and times past 2^32.
cat > "$dir/values.txt" <<'EOF2'
scope 20 top work top
reg r 7 0
net n 2 0
real x
event e
enum st IDLE RUN DONE
reg w 39 0
up
time 0
v 1 1 1
v 2 1 101
v 3 1 1.5
v 5 1 0
v 6 1 1x0z
time 10
v 1 0 11110000
v 4 0 0
v 5 0 2
time 10 1
v 1 0 x
time 5000000000
v 2 0 z10
v 3 0 -2.25
v 6 0 1111111111111111111111111111111111111110
time 5000000001
close 5000000001
EOF2
"$wr" "$dir/v.zvx" 6 1 < "$dir/values.txt" > /dev/null 2>&1
"$rt" dump "$dir/v.zvx" > "$dir/dump.got"
cat > "$dir/dump.want" <<'OUT'
0 0 /top/r 00000001
0 0 /top/n 101
0 0 /top/x 1.5
0 0 /top/st IDLE
0 0 /top/w 0000000000000000000000000000000000001x0z
10 0 /top/r 11110000
10 0 /top/e event
10 0 /top/st DONE
10 1 /top/r xxxxxxxx
5000000000 0 /top/n z10
5000000000 0 /top/x -2.25
5000000000 0 /top/w 1111111111111111111111111111111111111110
OUT
check "dump" "$dir/dump.got" "$dir/dump.want"

# A dump or instant read that cannot be written says so and fails.
if [ -w /dev/full ]; then
    for cmd in "dump $dir/v.zvx" "at $dir/v.zvx 10:1 0"; do
        # shellcheck disable=SC2086
        if "$rt" $cmd > /dev/full 2> "$dir/full.err"; then
            echo "FAIL: $cmd to a full device succeeded"
            fail=1
        elif ! grep -q '^zvxrt: cannot write the dump: ' "$dir/full.err"; then
            echo "FAIL: $cmd to a full device: no message"
            cat "$dir/full.err"
            fail=1
        fi
    done
fi

# A sub-range starts with the values in force at its start (the order of the lines of one
# instant is the engine's; compare them sorted).
"$rt" dump "$dir/v.zvx" 11 5000000000 | sort > "$dir/sub.got"
cat > "$dir/sub.want" <<'OUT'
11 0 /top/r xxxxxxxx
11 0 /top/n 101
11 0 /top/x 1.5
11 0 /top/st DONE
11 0 /top/w 0000000000000000000000000000000000001x0z
5000000000 0 /top/n z10
5000000000 0 /top/x -2.25
5000000000 0 /top/w 1111111111111111111111111111111111111110
OUT
sort -o "$dir/sub.want" "$dir/sub.want"
check "dump over a sub-range" "$dir/sub.got" "$dir/sub.want"

# Instants out of order; past the data every slot reads "-", and an instant inside the
# data reads values again.
"$rt" at "$dir/v.zvx" 10:1 0 4999999999 5000000000 5000000002 10 > "$dir/at.got"
cat > "$dir/at.want" <<'OUT'
@ 10 1
/top/r xxxxxxxx
/top/n 101
/top/x 1.5
/top/st DONE
/top/w 0000000000000000000000000000000000001x0z
@ 0 0
/top/r 00000001
/top/n 101
/top/x 1.5
/top/st IDLE
/top/w 0000000000000000000000000000000000001x0z
@ 4999999999 0
/top/r xxxxxxxx
/top/n 101
/top/x 1.5
/top/st DONE
/top/w 0000000000000000000000000000000000001x0z
@ 5000000000 0
/top/r xxxxxxxx
/top/n z10
/top/x -2.25
/top/st DONE
/top/w 1111111111111111111111111111111111111110
@ 5000000002 0
/top/r -
/top/n -
/top/x -
/top/st -
/top/w -
@ 10 0
/top/r 11110000
/top/n 101
/top/x 1.5
/top/st DONE
/top/w 0000000000000000000000000000000000001x0z
OUT
check "at instants" "$dir/at.got" "$dir/at.want"

# The last instant of the data is read like any other: a change written at the file's end
# time is in force there (it used to read as past the data); one step later reads "-".
cat > "$dir/last.txt" <<'EOF2'
scope 20 top work top
reg r 7 0
net n 2 0
up
time 0
v 1 1 1
v 2 1 101
time 20
v 1 0 11110000
close 20
EOF2
"$wr" "$dir/last.zvx" 6 1 < "$dir/last.txt" > /dev/null 2>&1
"$rt" at "$dir/last.zvx" 20 19 21 > "$dir/last.got"
cat > "$dir/last.want" <<'OUT'
@ 20 0
/top/r 11110000
/top/n 101
@ 19 0
/top/r 00000001
/top/n 101
@ 21 0
/top/r -
/top/n -
OUT
check "at the last instant of the data" "$dir/last.got" "$dir/last.want"

# One symbol's value text at an instant, and the state name of an event symbol.
{
    for a in "/top/r 10:0" "/top/r 10:1" "/top/st 0" "/top/x 5000000000" "/top/x 5000000002"; do
        "$rt" text "$dir/v.zvx" $a
    done
    "$rt" state "$dir/v.zvx" /top/e 10 4
    "$rt" state "$dir/v.zvx" /top/e 11 4
    "$rt" state "$dir/v.zvx" /top/e 10 2
    "$rt" state "$dir/v.zvx" /top/e 11 2
    "$rt" state "$dir/v.zvx" /top/e 10 9
} > "$dir/text.got"
cat > "$dir/text.want" <<'OUT'
11110000
xxxxxxxx
IDLE
-2.25
-N/A-
TRIGGER
SCHEDULED
CANCEL
INACTIVE

OUT
check "value texts and state names" "$dir/text.got" "$dir/text.want"
exit $fail
