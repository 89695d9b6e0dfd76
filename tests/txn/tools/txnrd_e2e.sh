#!/usr/bin/env bash
# A file written by txnrec (three transactions on one stream, the last still open at the
# end of the log) read back by txnrd: the fiber walk, archive numbers of attributes, the
# location of each serial number, activity, transactions in windows, the state text at
# an instant (a transaction ending there no longer counts), link records and
# the mapping through them, and bad commands.
# usage: txnrd_e2e.sh TXNREC TXNRD
set -euo pipefail
rec=$1
rd=$2
dir=$(mktemp -d /tmp/txnrd_e2e.XXXXXX)
trap 'rm -rf "$dir"' EXIT

printf '%s\n' 'time 100' 'stream bus accCyTransaction 0' \
    'begin /top/bus READ 10 0' 'attr 1 addr int 16' 'end 1 40' \
    'begin /top/bus WRITE 50 0' 'attr 2 addr int 99' 'end 2 60' \
    'begin /top/bus READ 80 0' 'close' | "$rec" "$dir/f.zvx" > "$dir/rec.out" 2> "$dir/rec.err"

# command <TAB> expected answer
cat > "$dir/cases.txt" <<'CASES'
walk /top/bus	b0
walk /top/bus/b0/addr/value	b0
walk /top	-
walk /top/nothing	-
attran /top/bus serialNumber 1	4
attran /top/bus/b0/addr/value addr 0	6
attran /top/bus addr 1	-1
attran /top/bus nosuch 0	-1
loc 1	b0 10 40
loc 2	b0 50 60
loc 3	b0 80 -1
loc 99	unknown
loc 1	b0 10 40
active /top/bus 20	1
active /top/bus 45	0
active /top/bus/b0 55	1
active /top/bus/b0 5	0
active /top 20	0
window /top/bus 0 100 0	1 2 3
window /top/bus 0 41 0	1
window /top/bus 12 38 1	1
window /top/bus 61 70 0	-
window /top/bus 85 90 0	3
window /top 0 100 0	-
state /top/bus 45	<Inactive>
state /top/bus 20	{<Active> <Active> <Active>}
state /top/bus 40	<Inactive>
state /top/bus 50	{<Active> <Active> <Active>}
state /top/bus 5	<Inactive>
state /top/bus 85	{<Active> <Active> <Inactive>}
state /top/bus/b0/addr/value 20	00000000000000000000000000010000
state /top/bus/b0/addr/value 70	<Inactive>
state /top/nothing 45	NULL
link 1 n /top/bus/b0/addr /top/bus/b0/tag	1
link 3 n /top/bus/b0/addr /top/bus/b0/tag /top/bus	1
map /top/bus/b0/addr/value	NULL
link 2 n /top/bus/b0/addr /top/bus/b0/tag	0
link 2 n /top/bus/b0/nowhere /top/bus/b0/tag	0
map /top/bus/b0/addr/value	tag/value
map /top/bus/b0/addr	b0/tag
map /top/bus	NULL
mapfiber /top/bus/b0/addr/value	NULL
bogus command	?
CASES

cut -f1 "$dir/cases.txt" > "$dir/in.txt"
cut -f2 "$dir/cases.txt" > "$dir/want.txt"
status=0
"$rd" "$dir/f.zvx" < "$dir/in.txt" > "$dir/got.txt" 2> "$dir/err.txt" || status=$?
fail=0
if ! diff -u "$dir/want.txt" "$dir/got.txt"; then
    paste "$dir/in.txt" "$dir/got.txt"
    fail=1
fi
if [ "$status" != 2 ]; then echo "FAIL: exit status $status after a bad command (want 2)"; fail=1; fi
grep -q 'txnrd: cannot parse: bogus command' "$dir/err.txt" || { echo "FAIL: no message for the bad command"; fail=1; }

# A file that is not there: a message and exit 1, no answers.
status=0
echo "walk /top" | "$rd" "$dir/missing.zvx" > "$dir/none.txt" 2> "$dir/none.err" || status=$?
if [ "$status" != 1 ] || [ -s "$dir/none.txt" ] || ! grep -q 'txnrd: cannot open' "$dir/none.err"; then
    echo "FAIL: a missing file gives status $status"; fail=1
fi
exit $fail
