#!/usr/bin/env bash
# A design declared through the writer calls with the table-of-contents logger on loads
# back through the symbol loader (zvx_probe tree and elab) as the same tree of names,
# kinds and archive numbers that the writer reported; a region written again after a
# flush merges into the first top region.
# usage: zvx_load_e2e.sh ZVX_WR ZVX_PROBE
set -euo pipefail
wr=$1
probe=$2
dir=$(mktemp -d /tmp/zvx_load_e2e.XXXXXX)
trap 'rm -rf "$dir"' EXIT

# The design both this test and the logger's own end-to-end test declare.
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

"$wr" "$dir/a.zvx" 6 0 toc < "$dir/design.txt" > "$dir/wr.txt" 2>/dev/null
"$probe" tree "$dir/a.zvx" > "$dir/tree.txt" || { echo "FAIL: the file does not load"; cat "$dir/tree.txt"; exit 1; }
cat > "$dir/tree.want" <<'OUT'
marks vhdl 2 verilog 1 systemc 0
/ kind 1000 sub 1000 flags 0x0 extra 0x0
  top kind 20 sub 20 flags 0x0 extra 0x0
    r kind 30 sub 30 flags 0x8000000 extra 0x0 type TD_REG an 1
    n kind 25 sub 25 flags 0x8000000 extra 0x0 type TD_NET an 4,3,2
      [2] kind 216 sub 25 flags 0x8000000 extra 0x0 type TD_NET an 4
      [1] kind 216 sub 25 flags 0x8000000 extra 0x0 type TD_NET an 3
      [0] kind 216 sub 25 flags 0x8000000 extra 0x0 type TD_NET an 2
    x kind 282 sub 282 flags 0x8000000 extra 0x0 type TD_REAL an 5
    e kind 280 sub 280 flags 0x8000000 extra 0x0 type TD_EVENT an 6
    st kind 1100 sub 1100 flags 0x8000000 extra 0x0 type TD_ENUM an 7
    blk kind 1020 sub 1020 flags 0x0 extra 0x0
      q kind 30 sub 30 flags 0x8000000 extra 0x0 type TD_REG an 8
    u1 kind 1010 sub 1010 flags 0x0 extra 0x0
      b kind 1100 sub 1100 flags 0x8000000 extra 0x0 type TD_ENUM an 9
      w kind 25 sub 25 flags 0x8000000 extra 0x0 type TD_NET an 13,12,11,10
        [0] kind 216 sub 25 flags 0x8000000 extra 0x0 type TD_NET an 13
        [1] kind 216 sub 25 flags 0x8000000 extra 0x0 type TD_NET an 12
        [2] kind 216 sub 25 flags 0x8000000 extra 0x0 type TD_NET an 11
        [3] kind 216 sub 25 flags 0x8000000 extra 0x0 type TD_NET an 10
  pkg kind 1040 sub 1040 flags 0x0 extra 0x0
    b2 kind 1100 sub 1100 flags 0x8000000 extra 0x0 type TD_ENUM an 14
OUT
grep -v '^result \|^ZVX File is not indexed' "$dir/tree.txt" > "$dir/tree.got"
check "tree" "$dir/tree.got" "$dir/tree.want"

# Every symbol the writer reported is found under its name with its first archive number
# among the numbers the tree shows for it.
while read -r _ n name _ kind _ an _ slots; do
    line=$(grep -E "^ *$name kind " "$dir/tree.got" | head -1)
    if [ -z "$line" ] || ! grep -qE "an ([0-9]+,)*$an(,|$)" <<<"$line"; then
        echo "FAIL: symbol $name (an $an) not in the tree"
        fail=1
    fi
done < <(grep '^symbol ' "$dir/wr.txt")

"$probe" elab "$dir/a.zvx" > "$dir/elab.txt" || { echo "FAIL: elab"; cat "$dir/elab.txt"; exit 1; }
cat > "$dir/elab.want" <<'OUT'
region 20 top work top -
object 30 r mode 0 an 1
object 25 n mode 0 an 4
object 282 x mode 0 an 5
object 1100 st mode 0 an 7
region 1020 blk - - -
object 30 q mode 0 an 8
end 1020
region 1010 u1 work ent rtl
object 1100 b mode 0 an 9
object 25 w mode 0 an 13
end 1010
end 20
end 1000
OUT
sed -n '1,/^end 1000$/p' "$dir/elab.txt" > "$dir/elab.got"
check "elaboration callbacks" "$dir/elab.got" "$dir/elab.want"

[ $fail = 0 ] && echo "zvx_load_e2e: all checks passed"
exit $fail
