#!/usr/bin/env bash
# End-to-end checks of the block coder through zvxblk: the documented bytes, round trips
# of generated files up to the writer's block size, and refused or corrupt blocks.
set -euo pipefail
blk=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
hex() { od -An -tx1 -v "$1" | tr -d ' \n'; }

# Empty input: the end marker alone and the counted trailing byte.
: | "$blk" c > "$tmp/empty.z"
[ "$(hex "$tmp/empty.z")" = "ab8000aaaaaa2a0000" ] || fail "empty input gave $(hex "$tmp/empty.z")"
"$blk" d < "$tmp/empty.z" > "$tmp/empty.out"
[ ! -s "$tmp/empty.out" ] || fail "empty block expanded to bytes"

# Inputs: zeros, random, a VCD-like value section, short ones; all deterministic.
python3 - "$tmp" <<'PY'
import random, sys
d = sys.argv[1]
r = random.Random(17)
files = {
    "zeros1000": bytes(1000),
    "zerosmax": bytes(262024),
    "randommax": r.randbytes(262024),
    "one": b"x",
    "three": b"abc",
    "period": (b"0123456" * 40000)[:262024],
}
lines, t, total = [], 0, 0
while total < 262024:
    t += 5
    step = b"#%d\n1!\n" % t
    if r.random() < 0.3:
        step += b"b%s \"\n" % bin(r.getrandbits(16))[2:].encode()
    lines.append(step)
    total += len(step)
files["vcd"] = b"".join(lines)[:262024]
for name, data in files.items():
    open(f"{d}/{name}", "wb").write(data)
PY

for f in zeros1000 zerosmax randommax one three period vcd; do
  "$blk" c < "$tmp/$f" > "$tmp/$f.z" || fail "$f: compress failed"
  "$blk" d < "$tmp/$f.z" > "$tmp/$f.out" || fail "$f: expand failed"
  cmp -s "$tmp/$f" "$tmp/$f.out" || fail "$f: round trip differs"
done

# 1,000 zeros: one literal and one 999-byte match at distance 0.
[ "$(hex "$tmp/zeros1000.z")" = "fa000700baac8000aaaaaaaa0000" ] || fail "1000 zeros gave $(hex "$tmp/zeros1000.z")"
# Compressible inputs shrink; the same input gives the same bytes again.
[ "$(stat -c %s "$tmp/vcd.z")" -lt 262024 ] || fail "VCD-like text did not shrink"
"$blk" c < "$tmp/vcd" | cmp -s - "$tmp/vcd.z" || fail "second compression differs"

# Input over the maximum block size is refused.
head -c 262025 /dev/zero > "$tmp/over"
if "$blk" c < "$tmp/over" > "$tmp/over.z" 2> "$tmp/over.err"; then fail "oversized input accepted"; fi
[ ! -s "$tmp/over.z" ] || fail "oversized input wrote output"
grep -q "longer than 262024" "$tmp/over.err" || fail "oversized input: $(cat "$tmp/over.err")"

# Corrupt blocks: truncated, too small a capacity, garbage. Non-zero and no output.
expect_corrupt() {
  local what=$1; shift
  if "$@" > "$tmp/bad.out" 2> "$tmp/bad.err"; then fail "$what: accepted"; fi
  [ ! -s "$tmp/bad.out" ] || fail "$what: wrote output"
  grep -q "corrupt block" "$tmp/bad.err" || fail "$what: $(cat "$tmp/bad.err")"
}
size=$(stat -c %s "$tmp/vcd.z")
head -c $((size / 2)) "$tmp/vcd.z" > "$tmp/half.z"
expect_corrupt "truncated block" "$blk" d < "$tmp/half.z"
expect_corrupt "capacity one short" "$blk" d 999 < "$tmp/zeros1000.z"
printf '\001\000\000\000\000' > "$tmp/before.z"
expect_corrupt "match before the start" "$blk" d < "$tmp/before.z"
head -c 5000 "$tmp/randommax" > "$tmp/noise.z"
expect_corrupt "random bytes" "$blk" d < "$tmp/noise.z"
"$blk" d 1000 < "$tmp/zeros1000.z" | cmp -s - "$tmp/zeros1000" || fail "exact capacity"

# Usage errors.
if "$blk" 2> /dev/null; then fail "no arguments accepted"; fi
if "$blk" x < /dev/null 2> /dev/null; then fail "unknown mode accepted"; fi
if "$blk" d -5 < /dev/null 2> /dev/null; then fail "negative capacity accepted"; fi
echo "zvxblk: all checks passed"
