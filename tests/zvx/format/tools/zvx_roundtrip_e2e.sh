#!/usr/bin/env bash
# Round trip of the container: the writer's probe writes a data channel stored and
# compressed, and zvx_probe reads both back to the same bytes.
#   zvx_roundtrip_e2e.sh WRITER_PROBE PROBE
set -u
wprobe=$1
probe=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
seq 1 200000 | head -c 600000 > "$dir/in"
fail=0
check() { if ! eval "$1"; then echo "FAILED: $1"; fail=1; fi; }
for kind in stored:0 lz:4096; do
  name=${kind%%:*}
  flags=${kind#*:}
  (cd "$dir" && "$wprobe" "$dir/$name.zvx" "$flags" put 100000 time 100 put 500000 flush \
      < "$dir/in" > "$dir/$name.wlog" 2>&1)
  check "grep -q '^close 0$' '$dir/$name.wlog'"
  out=$("$probe" open "$dir/$name.zvx"); rc=$?
  check "[ $rc = 0 ]"
  check "grep -q '^result 0 ' <<<\"\$out\""
  ch=$(sed -n 's/^channel \([0-9]*\) kind 1 .*/\1/p' <<<"$out" | head -n 1)
  check "[ -n '$ch' ]"
  cat=$("$probe" cat "$dir/$name.zvx" "${ch:-1}" "$dir/$name.out"); rc=$?
  check "[ $rc = 0 ]"
  check "grep -q '^end code 0x0$' <<<\"\$cat\""
  check "[ \$(grep -c '^block ' <<<\"\$cat\") -ge 2 ]"
  if [ "$name" = lz ]; then
    check "grep -q '^header .* compression 1$' <<<\"\$out\""
    check "grep -q '^block [1-9]' <<<\"\$cat\""
  fi
done
check "cmp -s '$dir/stored.out' '$dir/lz.out'"
check "[ \$(stat -c %s '$dir/stored.out') -ge 600000 ]"
[ $fail = 0 ] && echo "zvx_roundtrip_e2e: all checks passed"
exit $fail
