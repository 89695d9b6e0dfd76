#!/usr/bin/env bash
# End-to-end run of zvx_probe over files of every block layout written by the fixture
# builder: opens succeed or fail with the right lines and exit codes, and channel 1 reads
# back as the three blocks the builder stored.
#   zvx_probe_e2e.sh SEED_TOOL PROBE
set -u
seedtool=$1
probe=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$seedtool" --seeds "$dir" || { echo "seed tool failed"; exit 1; }
fail=0
check() { if ! eval "$1"; then echo "FAILED: $1"; fail=1; fi; }
versions=(19 19 20 20 30 30 32 32 62 62 100 100 110 110 111 111 172 172)
for i in "${!versions[@]}"; do
  v=${versions[$i]}
  f=$dir/seed$i
  out=$("$probe" open "$f" 2>/dev/null); rc=$?
  case $v in
    19)
      check "[ $rc = 1 ]"
      check "grep -q '^result 1 code 0x4$' <<<\"\$out\""
      # The symbols are one region token and then zero bytes up to the end of the
      # stream: a region of no kind whose inner tokens run out.
      check "grep -q 'data is corrupt' <<<\"\$out\"" ;;
    62)
      check "[ $rc = 1 ]"
      check "grep -q 'Unsupported ZVX file version: 62' <<<\"\$out\"" ;;
    *)
      check "[ $rc = 0 ]"
      check "grep -q '^result 0 code 0x0$' <<<\"\$out\""
      check "grep -q '^header version $v product 50 resolution 6 release 2020.1 platform 5 buffer 262024 compression 1$' <<<\"\$out\""
      check "grep -q '^channel 1 kind 1 .* checkpoints 1$' <<<\"\$out\""
      rm -f "$dir/out"
      cat=$("$probe" cat "$f" 1 "$dir/out"); rc=$?
      check "[ $rc = 0 ]"
      check "[ \$(grep -c '^block ' <<<\"\$cat\") = 3 ]"
      check "grep -q '^block -9000 9000$' <<<\"\$cat\""
      check "grep -q '^end code 0x0$' <<<\"\$cat\""
      check "[ \$(stat -c %s '$dir/out') = 12040 ]" ;;
  esac
done
# The table of contents with every token (seeds 18 and 19: versions 150 and 172).
for i in 18 19; do
  out=$("$probe" toc "$dir/seed$i"); rc=$?
  check "[ $rc = 0 ]"
  check "grep -q '^result 0 code 0x0$' <<<\"\$out\""
  check "grep -q '^marks vhdl 0 verilog 1 systemc 0$' <<<\"\$out\""
  check "grep -q '^writer kernel 0 logman 1$' <<<\"\$out\""
  check "grep -q '^type 1 TD_SCALAR dir 1 left 0 right 255 low 0 high 255 size 4 width 0 flags 0x0 sub 0x0$' <<<\"\$out\""
  check "grep -q '^type 3 TD_ENUM dir 1 left 0 right 2 low 0 high 2 size 1 ' <<<\"\$out\""
  check "grep -q '^  lit 2 \"blue\"$' <<<\"\$out\""
  check "grep -q '^type 4 TD_ARRAY dir -1 left 7 right 0 low 0 high 7 size 32 ' <<<\"\$out\""
  check "grep -q '^  elem 1$' <<<\"\$out\""
  check "grep -q '^type 6 TD_TIME dir 1 left 0 right 1000000 ' <<<\"\$out\""
  check "grep -q '^type 2 TD_REAL dir -1 left 0x4000000000000000 right 0x0 ' <<<\"\$out\""
  check "grep -q '^  members 2 owned 1$' <<<\"\$out\""
  check "grep -q '^  member 2 \"_TAG_\" type -1 flags 0x0$' <<<\"\$out\""
  check "grep -q '^  member 2 \"z\" type 1 flags 0x8001$' <<<\"\$out\""
  check "grep -q '^prop 3 -$' <<<\"\$out\""
  check "grep -q '^prop 5 -5$' <<<\"\$out\""
  check "grep -q '^prop 6 \"user\" \"host\" \"/work/dir\" \"linux\" \"x86_64\"$' <<<\"\$out\""
  check "grep -q '^source 1 \"top.v\" 0$' <<<\"\$out\""
  check "grep -q '^fmtmap d=i s=t$' <<<\"\$out\""
  check "[ \"\$(grep '^map ' <<<\"\$out\" | tr '\\n' ' ')\" = 'map 3 1 map 5 2 map 7 2 ' ]"
  check "[ \"\$(grep '^maprep ' <<<\"\$out\" | tr '\\n' ' ')\" = 'maprep 3 3 maprep 0 0 ' ]"
done
# A truncated file: the open fails cleanly with exit status 1.
head -c 100 "$dir/seed16" > "$dir/short"
out=$("$probe" open "$dir/short"); rc=$?
check "[ $rc = 1 ]"
check "grep -q 'Bad initial ZVX parcel' <<<\"\$out\""
[ $fail = 0 ] && echo "zvx_probe_e2e: all checks passed"
exit $fail
