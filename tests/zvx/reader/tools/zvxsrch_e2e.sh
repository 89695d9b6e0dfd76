#!/usr/bin/env bash
# Searches, message records and value drawing on files made through the writer calls:
# the documented edge cases on a small file, messages read and searched in files with a
# message channel, then event searches forward and backward,
# per time and per delta, at many starts on a generated file with checkpoints, checked
# against a walk of every change that zvxrt dump prints.
# usage: zvxsrch_e2e.sh ZVX_WR ZVXSRCH ZVXRT
set -euo pipefail
wr=$1
srch=$2
rt=$3
dir=$(mktemp -d /tmp/zvxsrch_e2e.XXXXXX)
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

# ---- a small file: a changes at 10, 20 and 30 ----
cat > "$dir/small.txt" <<'EOF'
scope 20 top work top
reg a 0 0
reg v 3 0
int n
time 0
v 1 0 0
v 2 0 0000
v 3 0 0
time 10
v 1 0 1
v 2 0 0001
time 20
v 1 0 0
v 2 0 0010
time 30
v 1 0 1
v 2 0 0001
v 3 0 5
close 40
EOF
"$wr" "$dir/small.zvx" 6 0 < "$dir/small.txt" > /dev/null 2>&1

# a has no value before 10 (the writer keeps no value at 0 for it): the change at 10 is
# no edge, so the first rising edge from 0 is at 30; likewise the virtual f = v + 1 has
# its first change (from a value) at 20. Texts asked for at the last representable time
# are those at the end of the data.
cat > "$dir/small.cmd" <<'EOF'
event /top/a 10 2 0
event /top/a 10 2 0x20
event /top/a 30 2 4
event /top/a 30 5 4
event /top/a 0 1 1
event /top/a 0 1 2
event /top/a 10 1 1
event /top/a 10 1 2
event /top/a 30 1 0
event /top/a -5 1 0
event /top/a 10 1 0x40
event /top/nothing 0 1 0
value /top/v {1} 0 1 0
value /top/v 1 0 2 0
value /top/v "0010" 0 1 0
value /top/v (0010) 25 1 4
value /top/v hello 0 1 0
value /top/nothing 1 0 1 0
cond /top/a == 1 0 1 0
cond /top/a == 1 0 2 0
cond /top/a == 1 30 1 4
cond /top/a +* 0 1 0
virt f /top/v + 1
virt k 5
virt g /top/a == 1
event @f 0 5 0
event @f 30 5 4
value @f 0011 0 1 0
value @f 0010 0 2 0
value @f 0010 40 2 4
event @g 0 5 0
draw 20 @f @g /top/v
draw 20 @k
draw 20 /top/a /top/v
draw 29 /top/v /top/a
draw 5 /top/a /top/nothing
draw 0x7fffffffffffffff /top/a /top/v /top/n
msgconv %s%d%c%l %s%i%c%l
msgdef 3 77 3 %s:%d %c
msg 0000000304616263640000002a5a
msg 000000030561
msg 00000009
msg 0000
msgdef 4 78 1 %s -
msg 00000004ff00000003787978
msg 00000004ff0000ffff7879
msgdef 5 79 2 %l%d -
msg 00000005fffffff9
EOF
"$srch" "$dir/small.zvx" < "$dir/small.cmd" > "$dir/small.got" 2> "$dir/small.err"
cat > "$dir/small.want" <<'EOF'
30 2
20 2
10 2
10 2
30 1
20 1
30 1
20 1
none 0
10 1
none 0
error 3 zvxSearchForSignalEvent: missing symbolId.
10 1
30 2
20 1
20 1
error 14 zvxSearch: target constant value "hello" is of incompatible type
error 3 zvxSearchForSignalValue: missing symbolId.
10 1
30 2
10 1
COND_ERROR
2002
2002
2002
30 2
20 1
20 1
30 2
10 2
30 2
1=0011 3=0010 2=FALSE
1=00000000000000000000000000000101
2=0010 1=0
1=0010 2=0
error 3 ZVXI Function: NULL argument: symbolId
3=00000000000000000000000000000101 2=0001 1=1
ok
ok
77 3 abcd|42|Z used 14
error 4 corrupt message record
error 4 corrupt message record
error 4 corrupt message record
ok
78 4 xyx used 12
error 4 corrupt message record
ok
79 5 0|-7 used 8
EOF
# The expression compiler's own text for a syntax error is not pinned here: code 14.
sed -i 's/^error 14 parsing expression .*/COND_ERROR/' "$dir/small.got"
check "small file" "$dir/small.got" "$dir/small.want"

# A text argument of 255 characters and more goes through the 255 marker.
long=$(printf 'q%.0s' $(seq 300))
hexlen=$(printf '%08x' 300)
hexbody=$(printf '%s' "$long" | od -An -v -tx1 | tr -d ' \n')
printf 'msgconv %%s %%s\nmsgdef 0 1 1 %%s -\nmsg 00000000ff%s%s\n' "$hexlen" "$hexbody" |
    "$srch" "$dir/small.zvx" > "$dir/long.got"
printf 'ok\nok\n1 0 %s used %d\n' "$long" $((4 + 5 + 300)) > "$dir/long.want"
check "long text argument" "$dir/long.got" "$dir/long.want"

# ---- messages written to a file's message channel ----
# Formats and records go through the writer's channels (zvx_wr msgmap, msgdef, msg): "%s=%d"
# as format 0 (value 100) and "%c" as format 1 (value 101); records at 5, 10 and two at 20.
cat > "$dir/msg.txt" <<'EOF'
scope 20 top work top
reg a 0 0
up
msgmap %s%d%c %s%i%c
msgdef 0 100 2 %s=%d -
msgdef 1 101 1 %c -
time 0
v 1 0 0
time 5
msg 00000000036162630000002a
time 10
v 1 0 1
msg 000000015a
time 20
msg 000000000178fffffff9
msg 0000000151
close 30
EOF
"$wr" "$dir/msg.zvx" 6 0 < "$dir/msg.txt" > /dev/null 2>&1
# Message searches count one match per instant (both records at 20 are one); backward
# searches look before the start; the start itself counts only with 0x20.
cat > "$dir/msg.cmd" <<'EOF'
msgs
msgs 6 15
msgsearch 0 1 0
msgsearch 0 3 0
msgsearch 5 1 0
msgsearch 5 1 0x20
msgsearch 30 1 4
msgsearch 20 2 4
msgsearch 20 1 0
event /top/a 0 1 0
EOF
"$srch" "$dir/msg.zvx" < "$dir/msg.cmd" > "$dir/msg.got" 2>&1
cat > "$dir/msg.want" <<'EOF'
5 0 100 0 abc|42
10 0 101 1 Z
20 0 100 0 x|-7
20 0 101 1 Q
end 0
10 0 101 1 Z
end 0
5 1
20 3
10 1
5 1
20 1
5 2
none 0
10 1
EOF
check "messages of a file" "$dir/msg.got" "$dir/msg.want"

# A record naming a format the file never defined is corrupt data: the read delivers what
# came before it and answers 1 with code 4 naming the block, and the file is no longer
# read.
cat > "$dir/msgbad.txt" <<'EOF'
scope 20 top work top
reg a 0 0
up
msgmap %d %i
msgdef 0 100 1 %d -
time 0
v 1 0 0
time 5
msg 0000000000000001
time 15
msg 0000000700000002
time 20
msg 0000000000000003
close 30
EOF
"$wr" "$dir/msgbad.zvx" 6 0 < "$dir/msgbad.txt" > /dev/null 2>&1
printf 'msgs\nmsgs\n' | "$srch" "$dir/msgbad.zvx" > "$dir/msgbad.got" 2>&1
bad="error 4 Corrupt ZVX block at 49152 ZVX file is corrupt and will no longer be read: $dir/msgbad.zvx"
printf '5 0 100 0 1\nend 1\n%s\nend 1\n%s\n' "$bad" "$bad" > "$dir/msgbad.want"
check "corrupt message record in a file" "$dir/msgbad.got" "$dir/msgbad.want"

# ---- generated file with checkpoints ----
# Enough data for several checkpoints (one per few full block buffers), so that the backward
# walk reads short windows between them.
awk 'BEGIN {
    srand(7);
    print "scope 20 top work top"; print "reg a 0 0"; print "reg b 31 0"; print "reg c 0 0";
    print "time 0"; print "v 1 0 0"; print "v 2 0 0"; print "v 3 0 0";
    t = 0; a = 0;
    for (i = 0; i < 150000; i++) {
        if (i > 0 && rand() < 0.3) d++; else { t += 1 + int(rand() * 5); d = 0 }
        print "time " t " " d;
        if (rand() < 0.5) { a = 1 - a; print "v 1 0 " a }
        b = ""; for (k = 0; k < 32; k++) b = b int(rand() * 2);
        print "v 2 0 " b;
        if (rand() < 0.05) print "v 3 0 " int(rand() * 2);
    }
    print "close " t + 10;
}' > "$dir/big.txt"
"$wr" "$dir/big.zvx" 6 7 < "$dir/big.txt" > /dev/null 2>&1
"$rt" dump "$dir/big.zvx" > "$dir/big.dump"

# Every event instant per signal (times above 0: the values at 0 are start notices).
for sig in a c; do
    awk -v p="/top/$sig" '$3 == p && $1 > 0 { print $1, $2 }' "$dir/big.dump" > "$dir/ev.$sig"
done
# A group of both: every instant where either changes.
sort -n -k1,1 -k2,2 -u "$dir/ev.a" "$dir/ev.c" > "$dir/ev.ac"


awk 'BEGIN { srand(11); for (i = 0; i < 40; i++) print int(rand() * 330000) }' > "$dir/starts"
for sig in a c ac; do
    what="event /top/$sig"
    [ "$sig" = ac ] && what="group /top/a,/top/c"
    for flags in 0 8 4 12; do
        : > "$dir/cmd"
        while read -r s; do
            for w in 1 3; do echo "$what $s $w $flags" >> "$dir/cmd"; done
        done < "$dir/starts"
        "$srch" "$dir/big.zvx" < "$dir/cmd" > "$dir/got.$sig.$flags"
        awk -v flags="$flags" -v evfile="$dir/ev.$sig" '
            BEGIN {
                n = 0;
                while ((getline line < evfile) > 0) { split(line, f, " "); n++; T[n] = f[1] + 0; D[n] = f[2] + 0 }
            }
            {
                s = $3 + 0; w = $4 + 0; back = int(flags / 4) % 2; delta = int(flags / 8) % 2;
                count = 0; last = -1; prev = -1;
                if (!back) {
                    for (i = 1; i <= n && count < w; i++) {
                        if (T[i] < s) continue;
                        if (T[i] == s && !(delta && D[i] != 0)) continue;
                        if (!delta && T[i] == prev) continue;
                        if (delta && T[i] == prev && D[i] == pd) continue;
                        count++; last = T[i]; prev = T[i]; pd = D[i];
                    }
                } else {
                    for (i = n; i >= 1 && count < w; i--) {
                        if (T[i] >= s || T[i] == prev) continue;
                        count++; last = T[i]; prev = T[i];
                    }
                }
                if (count > 0) print last, count; else print "none", count;
            }' "$dir/cmd" > "$dir/want.$sig.$flags"
        check "generated file /top/$sig flags $flags" "$dir/got.$sig.$flags" "$dir/want.$sig.$flags"
    done
done

# Value and condition searches for a = 1: per time the value a holds after the last delta
# of an instant where it changed, per delta every change to 1.
awk '$3 == "/top/a" && $1 > 0 { print $1, $2, $4 }' "$dir/big.dump" > "$dir/val.a"
for flags in 0 4 8; do
    : > "$dir/vcmd"
    while read -r s; do
        echo "value /top/a 1 $s 2 $flags" >> "$dir/vcmd"
        echo "cond /top/a == 1 $s 2 $flags" >> "$dir/vcmd"
    done < "$dir/starts"
    "$srch" "$dir/big.zvx" < "$dir/vcmd" > "$dir/vgot.$flags"
    awk -v flags="$flags" -v evfile="$dir/val.a" '
        BEGIN {
            n = 0;
            while ((getline line < evfile) > 0) {
                split(line, f, " ");
                if (n > 0 && T[n] == f[1] + 0 && !(int(flags / 8) % 2)) { V[n] = f[3]; continue }
                n++; T[n] = f[1] + 0; D[n] = f[2] + 0; V[n] = f[3];
            }
        }
        {
            s = $(NF - 2) + 0; w = $(NF - 1) + 0; back = int(flags / 4) % 2; delta = int(flags / 8) % 2;
            count = 0; last = -1;
            if (!back) {
                for (i = 1; i <= n && count < w; i++) {
                    if (V[i] != "1" || T[i] < s || (T[i] == s && !(delta && D[i] != 0))) continue;
                    count++; last = T[i];
                }
            } else {
                for (i = n; i >= 1 && count < w; i--) {
                    if (V[i] != "1" || T[i] >= s) continue;
                    count++; last = T[i];
                }
            }
            if (count > 0) print last, count; else print "none", count;
        }' "$dir/vcmd" > "$dir/vwant.$flags"
    check "value and condition searches flags $flags" "$dir/vgot.$flags" "$dir/vwant.$flags"
done

# The interrupt switch set from a Tcl idle handler, which a long search services: count -1;
# the next search clears the switch.
printf 'interrupt event /top/a 0 10000000 0\nevent /top/a 0 1 0\n' | "$srch" "$dir/big.zvx" > "$dir/intr.got"
first=$(awk 'NR == 1 { print $1; exit }' "$dir/ev.a")
printf 'none -1\n%s 1\n' "$first" > "$dir/intr.want"
check "interrupt" "$dir/intr.got" "$dir/intr.want"

exit $fail
