#!/usr/bin/env bash
# The object search, the path lookup and the pattern iterator on files made through the
# writer calls, driven through wexpr: patterns, depth, datasets, name case, path tokens.
# usage: wexpr_path_e2e.sh ZVX_WR WEXPR
set -euo pipefail
wr=$1
wexpr=$2
dir=$(mktemp -d /tmp/wexpr_path_e2e.XXXXXX)
trap 'rm -rf "$dir"' EXIT

fail=0
check() {
    local what=$1
    if ! diff -u "$dir/want" "$dir/got" > "$dir/diff.txt"; then
        echo "FAIL: $what"
        cat "$dir/diff.txt"
        fail=1
    fi
}

cat > "$dir/a.txt" <<'DESIGN'
scope 20 top work top
reg s1 7 0
reg s10 0 0
reg t 0 0
scope 20 u1 work sub
reg s1a 0 0
reg x 0 0
up
scope 20 u2 work sub
reg s1b 0 0
up
up
scope 1010 vt work ent rtl
enum DATA FALSE TRUE
enum ctl A B
up
time 0
close 10
DESIGN
cat > "$dir/b.txt" <<'DESIGN'
scope 20 top work top
reg other 0 0
up
time 0
close 5
DESIGN
"$wr" "$dir/a.zvx" 6 1 < "$dir/a.txt" > /dev/null
"$wr" "$dir/b.zvx" 6 1 < "$dir/b.txt" > /dev/null

"$wexpr" "$dir/a.zvx" "$dir/b.zvx" > "$dir/got" <<'CMDS'
find top/s1*
find -d 1 top/s1*
find -d -1 /top/s*
find {top/u1/*}
find "top/u2/*"
find ds2:/top/*
find nosuch:/top/*
find vt/data
find vt/D*
find top/none*
find /*
lookup /top/u1/x
lookup top/u2
lookup /top/nothing
lookup ds2:/top/other
iter top/u*
iter /top/s1*
iter nothing*
cd top/u1
find s*
find -up s1*
iter *
cd /nothing
find x
cd ds2:/top
find *
tok pkg/"and"/x
tok -vhdl "And__12"(3)
btok (3 downto 0)/s
btok [1:2
CMDS
cat > "$dir/want" <<'OUT'
/top/s1
/top/s10
count 2
/top/s1
/top/s10
/top/u1/s1a
/top/u2/s1b
count 4
/top/s1
/top/s10
/top/u1/s1a
/top/u2/s1b
count 4
/top/u1/s1a
/top/u1/x
count 2
/top/u2/s1b
count 1
/top/other
count 1
error 19 Dataset not found: nosuch
count 0
/vt/DATA
count 1
/vt/DATA
count 1
count 0
/top
/vt
count 2
lookup /top/u1/x -> /top/u1/x
lookup top/u2 -> /top/u2
lookup /top/nothing -> NULL
lookup ds2:/top/other -> /top/other
/top/u1
/top/u2
count 2
/top/s1
/top/s10
count 2
count 0
/top/u1/s1a
count 1
/top/u1/s1a
count 1
/top/u1/s1a
/top/u1/x
count 2
NULL
/top/u1/x
count 1
/top/other
count 1
[pkg] [/] ["and"] [/] [x]
["And__12"] [(] [3] [)]
[(3 downto 0)] [/] [s]
[[1:2]
OUT
check "wexpr commands"
exit $fail
