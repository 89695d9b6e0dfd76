#!/usr/bin/env bash
# End-to-end checks of the symbol tree through zvxsym: each input line against its
# expected output lines.
set -euo pipefail
sym=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0

# check NAME: runs $tmp/in and compares with $tmp/want.
check() {
    "$sym" < "$tmp/in" > "$tmp/got" 2> "$tmp/err" || { echo "FAIL $1: exit status $?"; fail=1; return; }
    if ! diff -u "$tmp/want" "$tmp/got" > "$tmp/diff"; then
        echo "FAIL $1"; cat "$tmp/diff"; fail=1
    fi
}

# Kind classes and masks.
cat > "$tmp/in" <<'IN'
kind 1000
kind 216
kind 1150
kind 7
groups 0x3e 0x40000000
groups 0x3f 0x40000000
groups 0x3e 0
mask signal Variable
mask none
mask Quantity
mask Signal bogus
IN
cat > "$tmp/want" <<'OUT'
0x0000000000000001
0x0000000000200000
0x8000000000000000
0x0000000000000000
AllVHDLScopes
AllVHDLScopes Root
AMSArchitecture AMSPackage Block Generate Foreign
ok 0x300
ok 0x0
ok 0x0
error bogus
OUT
check kinds

# Values: comparison, edges, codes, unknowns.
cat > "$tmp/in" <<'IN'
equal logic L 0
equal logic U X
equal logic - Z
equal logic X 1
equal reg[3:0] 10x1 1001
equal reg[3:0] 10z1 10z1
equal net[0:0] 1 1
equal net[0:0] =d9 =6d
equals net[0:0] =d9 =6d
equal real 1.0 1.0000000000001
equal real 0.0 1e-13
equal real 0.0 1e-11
equal bit[39:0] 1000000000000000000000000000000000000001 1000000000000000000000000000000000000001
equal arr(0 to 1) of logic =0203 =0207
equal arr(0 to 1) of logic =0203 =0204
codes reg[3:0] =33
hasx reg[3:0] =33
codes reg[3:0] =5a
hasx reg[3:0] =5a
codes net[3:0] 01zx
hasx net[3:0] 01zz
codes int 5
edge time 5 0
edge time 0 5
edge time 5 7
edge logic 0 X
edge logic X 1
edge logic 1 0
edge bool 1 0
edge reg[0:0] 0 1
IN
cat > "$tmp/want" <<'OUT'
1
1
1
0
0
1
1
0
1
1
1
0
1
1
0
00XX
1
Z1Z1
0
01ZX
0
00000000000000000000000000000101
rising 1 falling 0
rising 0 falling 1
rising 0 falling 0
rising 1 falling 0
rising 1 falling 0
rising 0 falling 1
rising 0 falling 1
rising 1 falling 0
OUT
check values

# Trees: constructors, numbers, paths, words, items, attributes and lookups.
cat > "$tmp/in" <<'IN'
region / top 1010 work top
signal /top s arr(0 to 2) of rec{a:logic,b:logic} 11
show /top/s
region / vtop 20
signal /vtop n net[3:0] 21
show /vtop/n
signal /vtop v reg[39:0] 30
show /vtop/v
word /vtop/v 35
word /vtop/v 3
signal /top c1 logic 5
signal /top c2 logic 5
item /top/c1
item /top/c2
signal /top big logic 1000
signal /top u union{x:logic,y:logic} 40
show /top/u
attr /top/c1 3
attr /top/c1 2
attr /top 3
attr /top/c1 1
attr - 17
attr /top 8
region /top - 1020
show /top/-
find /top/c1
find /TOP/C1
find sym:/top/s
find nosuch:/top
find /vtop/V
comp /top ..
comp / TOP
comp /vtop V
region / P 720
region /P K 66
signal /P/K m int 50
show /P
IN
cat > "$tmp/want" <<'OUT'
/top/s 1100 11,12,13,14,15,16
/top/s(0) 1100 11,12
/top/s(0).a 1100 11
/top/s(0).b 1100 12
/top/s(1) 1100 13,14
/top/s(1).a 1100 13
/top/s(1).b 1100 14
/top/s(2) 1100 15,16
/top/s(2).a 1100 15
/top/s(2).b 1100 16
/vtop/n 25 21,22,23,24
/vtop/n[3] 216 21
/vtop/n[2] 216 22
/vtop/n[1] 216 23
/vtop/n[0] 216 24
/vtop/v 1100 30,31
v(word:1) 3
v(word:0) 3
5
-1
error 4 SRC Internal assertion: orig_archive_number < fp->item_array_size
/top/u 1100 40
/top/u.x 1100 40
/top/u.y 1100 40
NULL
work
top
sym:/top/c1
-1
15
// 1020 -
/top/c1
/top/c1
/top/s
NULL 19 Dataset not found: nosuch
NULL
/
/top
NULL
/P 720 -
/P::K 66 -
/P::K::m 1100 50
OUT
"$sym" < "$tmp/in" > "$tmp/got" 2> "$tmp/err" || { echo "FAIL trees: exit status"; fail=1; }
# The assertion text carries the source position: compare it without.
sed -E 's/^error 4 .* Internal assertion: /error 4 SRC Internal assertion: /' "$tmp/got" > "$tmp/got2"
if ! diff -u "$tmp/want" "$tmp/got2"; then echo "FAIL trees"; fail=1; fi

exit $fail
