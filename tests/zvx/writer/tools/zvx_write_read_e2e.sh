#!/usr/bin/env bash
# Files written by the writer's file layer (zvx_wprobe) read back by the read side
# (zvx_probe): block for block as sent, under every compression setting, with many
# partial flushes, a block at the size limit, and after a file-size limit was hit.
set -u
wprobe=$1
probe=$2
work=$(mktemp -d /tmp/zvxround.XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
fail=0
check() { if ! eval "$2"; then echo "FAIL: $1"; fail=1; fi; }

head -c 2000000 /dev/urandom > rand.bin
python3 -c "import sys; sys.stdout.write(''.join(f'value {i % 97} at {i}\\n' for i in range(1, 60001)))" > text.bin

# expect IN STEPS...: the data channel's stream the steps produce from IN, as the read
# side concatenates it: full buffers end in 55, the last partial in 85, the time record
# (an absolute time, the stream never stated one) and 26.
expect() {
  python3 - "$@" <<'PY'
import sys, struct
data = open(sys.argv[1], 'rb').read()
steps = sys.argv[2:]
limit = 262024 - 29
buf = bytearray(); out = bytearray(); pos = 0; t = 0; i = 0
while i < len(steps):
    s = steps[i]
    if s == 'put':
        n = int(steps[i + 1]); r = 29; i += 2
        if i < len(steps) and steps[i].isdigit():
            r = int(steps[i]); i += 1
        while n > 0:
            k = min(n, r); buf += data[pos:pos + k]; pos += k; n -= k
            if len(buf) >= limit:
                out += buf + b'\x37'; buf = bytearray()
    elif s == 'time':
        t = max(t, int(steps[i + 1])); i += 2
    else:
        i += 1
out += buf + b'\x55\x1c' + struct.pack('>q', t) + b'\x1a'
sys.stdout.buffer.write(out)
PY
}

# roundtrip NAME FLAGS IN STEPS...
roundtrip() {
  local name=$1 flags=$2 in=$3; shift 3
  "$wprobe" $name.zvx $flags "$@" < $in > $name.w 2>&1
  check "$name: writer exit" "[ $? -eq 0 ]"
  "$probe" cat $name.zvx 5 $name.got > $name.r 2>&1
  check "$name: reader exit" "[ $? -eq 0 ]"
  check "$name: reader end" "grep -qx 'end code 0x0' $name.r"
  expect $in "$@" > $name.want
  check "$name: bytes as sent" "cmp -s $name.want $name.got"
}

steps=(time 10 put 100000 flush time 20 put 400000 flush time 30 put 12345 7)
roundtrip plain 0 text.bin "${steps[@]}"
roundtrip comp 0x1000 text.bin "${steps[@]}"
roundtrip summ 0x3000 text.bin "${steps[@]}"
roundtrip stored 0x1000 rand.bin "${steps[@]}"
check "compressed blocks" "grep -q '^block [1-9]' comp.r"
check "stored blocks" "! grep -q '^block [1-9]' stored.r"
check "summaries declared" "[ \$(grep -c 'kind 2 ' summ.r) -eq 3 ]"
ZVXNOCOMPRESS=1 roundtrip nocomp 0x1000 text.bin "${steps[@]}"
check "ZVXNOCOMPRESS stores" "! grep -q '^block [1-9]' nocomp.r && grep -q 'compression 0' nocomp.r"
check "ZVXNOCOMPRESS note" "grep -q 'Note: ZVX file compression disabled.' nocomp.w"

# Many partial flushes of one buffer: five compressed, one stored, then extended in place.
many=()
for k in $(seq 1 12); do many+=(time $((k * 10)) put 3000 flush); done
roundtrip many 0x1000 text.bin "${many[@]}"
QZT_ZVX_FAST_BUFFER_EXTEND=0 roundtrip slow 0x1000 text.bin "${many[@]}"
check "extension same bytes" "cmp -s many.got slow.got"
roundtrip manyraw 0 rand.bin "${many[@]}" put 300000 flush

# A block at the size limit: 262,023 bytes and the end token.
roundtrip limit 0x1000 rand.bin put 261994 put 29 put 10
check "limit block" "grep -q '^block -262024 262024$' limit.r"

# A file-size limit after a flush: the close fails, the marker is there, and what was
# flushed before the failure reads back.
( ulimit -f 400; "$wprobe" big.zvx 0 time 5 put 300000 flush time 6 put 700000 < rand.bin > big.w 2>&1 )
check "EFBIG close fails" "[ $? -eq 1 ] && grep -qx 'close 1' big.w"
"$probe" cat big.zvx 5 big.got > big.r 2>&1
check "EFBIG file opens" "[ $? -eq 0 ]"
head -c 262015 rand.bin > big.want; printf '\x37' >> big.want
check "EFBIG flushed block reads" "cmp -s big.want <(head -c 262016 big.got)"

exit $fail
