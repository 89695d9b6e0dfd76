#!/usr/bin/env bash
# End-to-end runs of zvx_wprobe: repeatable output, a file-size limit hit after a flush,
# the lock check, and the alternate places.
set -u
probe=$1
work=$(mktemp -d /tmp/zvxwprobe.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; fi; }

head -c 700000 /dev/urandom > rand.bin
# Text-like input that the block coder shortens.
for i in $(seq 1 30000); do echo "value $((i % 97)) at $i"; done > text.bin

# One input twice: the same bytes except the process id, names and time of parcel 0.
for run in 1 2; do
  "$probe" same$run.zvx 0x1000 time 10 put 200000 flush time 20 put 300000 < text.bin > out$run.txt
  check "run $run exit" "[ $? -eq 0 ]"
done
check "same head" "cmp -s <(head -c 46 same1.zvx) <(head -c 46 same2.zvx)"
check "same parcels" "cmp -s <(tail -c +8193 same1.zvx) <(tail -c +8193 same2.zvx)"
check "closed marker" "[ \"\$(head -c 2 same1.zvx | xxd -p)\" = 1076 ]"
check "close line" "grep -qx 'close 0' out1.txt"

# A file-size limit after a flush: the flushed part stays, the marker is written, the
# close reports failure.
( ulimit -f 160; "$probe" big.zvx 0 time 5 put 30000 flush time 6 put 600000 < rand.bin > big.txt 2> big.err )
rc=$?
check "EFBIG exit 1" "[ $rc -eq 1 ]"
check "EFBIG line" "grep -q '^ERROR (27) EFBIG when writing log file big.zvx\.' big.txt"
check "corrupt line" "grep -q 'This file is now corrupt. No further attempts will be made to write to it.' big.txt"
check "perror line" "grep -q 'zvxWriteFile/writeBufferToParcels(): ' big.err"
check "EFBIG close line" "grep -qx 'close 1' big.txt"
check "EFBIG marker" "[ \"\$(head -c 2 big.zvx | xxd -p)\" = 1076 ]"

# The lock check: an abandoned file keeps the open marker; a second writer asking for
# the check goes to an alternate file and names the first writer.
"$probe" lock.zvx 0 put 100 abandon < rand.bin > abandon.txt
check "abandon exit" "[ $? -eq 0 ]"
check "open marker" "[ \"\$(head -c 2 lock.zvx | xxd -p)\" = 1364 ]"
pid=$(sed -n 's/^pid //p' abandon.txt)
"$probe" lock.zvx 0x400000 put 100 < rand.bin > lock.txt 2>&1
check "lock exit" "[ $? -eq 0 ]"
check "message 5000" "grep -q 'ZVX file currently in use: lock.zvx' lock.txt"
check "message pid" "grep -q \"ProcessID: $pid\" lock.txt"
check "alternate path" "grep -q '^path \./zvxt[0-9a-z]\{6\}$' lock.txt"
check "alternate line" "grep -q '          Attempting to use alternate ZVX file \"\./zvxt' lock.txt"
check "first untouched" "[ \"\$(head -c 2 lock.zvx | xxd -p)\" = 1364 ]"
"$probe" lock.zvx 0 put 100 < rand.bin > reuse.txt 2>&1
check "reuse without check" "grep -qx 'path lock.zvx' reuse.txt && [ \"\$(head -c 2 lock.zvx | xxd -p)\" = 1076 ]"

# Alternate places: a missing folder, then ZVXDIR.
mkdir zdir
ZVXDIR=$work/zdir "$probe" missing/dir/a.zvx 0 put 10 < rand.bin > alt.txt 2>&1
check "alt exit" "[ $? -eq 0 ]"
check "alt cannot open" "grep -q 'Cannot open ZVX file: \"missing/dir/a.zvx\"' alt.txt"
check "alt zvxdir" "grep -q \"^path $work/zdir/zvxt\" alt.txt"

exit $fail
