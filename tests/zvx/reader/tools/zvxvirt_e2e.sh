#!/usr/bin/env bash
# Virtual objects through zvxvirt on a file made with zvx_wr: the virtual dataset's
# regions, active and compare datasets by name, merging and unique names, illegal names,
# explicit links and save texts, slices of VHDL and Verilog vectors (a register has no
# per-bit children: its slice is a slice function with one bit function per index; the
# values of slices and of their elements over the file: r[3:0] is 0101, then 1010, shown
# signed; n[3:0] 0000, then 1111), values from text and
# values of virtual functions read over the file (each scan line checked against the
# expression worked out by hand from the design below: sum = i + j changes at 0, 10, 20 to
# 12, 13, 106; a - b to -1, 3, -35; events true only where an input changes; the constant
# once at 0 through its constant source; a delayed input's changes come later by its
# delay, and nested delays add up: 5 for d1, 5 + 3 for d2; a delayed signal shows the
# changes of the signal it delays later by its delay, also as an input of a function and
# when it delays another delayed signal, and nothing before them; di + j at 0 reads di,
# not yet changed, as 0), and the children of
# concatenations: two std_logic vectors give one array of ten elements, a vector and an
# integer a record of three fields, or of two with arrays kept whole; one operand stands
# for its signal), and the save texts of every kind, concatenations written relative to
# the region their operands share).
# usage: zvxvirt_e2e.sh ZVX_WR ZVXVIRT
set -euo pipefail
wr=$1
virt=$2
dir=$(mktemp -d /tmp/zvxvirt_e2e.XXXXXX)
trap 'rm -rf "$dir"' EXIT

cat > "$dir/a.txt" <<'DESIGN'
scope 1010 top work top arch
slv v 7 downto 0
slv w 1 downto 0
int i
int j
up
scope 20 vt work vt
int a
int b
net n 7 0
reg r 7 0
up
time 0
v 1 1 00001111
v 2 1 01
v 3 1 5
v 4 1 7
v 5 1 1
v 6 1 2
v 7 1 11110000
v 8 1 10100101
time 10
v 3 0 6
v 5 0 5
v 7 0 00001111
v 8 0 01011010
time 20
v 4 0 100
v 6 0 40
close 30
DESIGN
"$wr" "$dir/a.zvx" 6 1 < "$dir/a.txt" > /dev/null 2>&1

"$virt" "$dir/a.zvx" > "$dir/got" <<'CMDS'
tree
active NONE
active none
active virtuals
active d
compare d
compare cmp
compare cmp
virt sum top/i + top/j
virt sum top/i + top/j
virt sum top/i - top/j
virt sum top/i * top/j
virt bad-name top/i
virt ok\x top/i
virt - vt/a + vt/b
virt - vt/a - vt/b
virt - vt/a * vt/b
virt - vt/a / vt/b
virt - vt/a mod vt/b
virt nope top/nosuch + 1
explicits
save
slice top/v 3 0
slice vt/n 3 0
slice top/v 9 0
slice top/i 1 0
slice vt/r 3 0
slice vt/r 0 3
slicescan vt/r 3 0
slicescan vt/r 5 2 [2]
slicescan vt/n 3 0
slicescan vt/n 6 4 [4]
slicescan top/v 2 1 (1)
fromtext top/v 0x1F
fromtext top/v 0b101
fromtext top/v 0X1f
fromtext top/v 0o17
fromtext vt/n 0x1F
fromtext top/i 0x1F
fromtext top/i 42
value top/sum 0
value top/sum 5
value top/sum 15
value top/sum 25
value top/sum001 25
value vt/virtual_000002 15
value vt/virtual_000002 25
virt c 3 + 4
value /c 5
value top/i 5
scan top/sum
scan vt/virtual_000002
virt e top/i'event
scan top/e
virt r top/j'event || top/i'event
scan top/r
scan /c
virt d1 #5 top/i
virt d2 #3 top/d1 + 0
scan top/d1
scan top/d2
delay di top/i 7
scan top/di
virt x1 top/di + top/j
scan top/x1
delay dd top/di 2
scan top/dd
virt cc &{top/v, top/w}
children top/cc
virt cr &{top/w, top/i}
children top/cr
virt nf (concat_noflatten)&{top/w, top/i}
children top/nf
virt one &{top/w}
children top/one
children top/sum
children top/sum
virt vn not top/v
children top/vn
virt y &{top/v(3 downto 0), top/w, vt/a}
children /y
virt x (context /top)&{v, w}
save
CMDS

cat > "$dir/want" <<'WANT'
Implicits Explicits Signals Functions Design | Signals
d
error 19 Dataset not found: none
error 19 Cannot set dataset to virtual or compare dataset: virtuals
d
error 19 Compare dataset d already exists.
cmp
error 19 Compare dataset cmp already exists.
/top/sum
/top/sum
/top/sum001
/top/sum002
error 3 Error: virtual signal name "bad-name" contains illegal characters
error 3 Error: virtual signal name "ok\x" contains illegal characters
/vt/virtual_000001
/vt/virtual_000002
/vt/virtual_000003
/vt/virtual_000004
/vt/virtual_000005
WANT
diff -u "$dir/want" <(head -n "$(wc -l < "$dir/want")" "$dir/got")
tail -n +"$(( $(wc -l < "$dir/want") + 1 ))" "$dir/got" > "$dir/rest"
cat > "$dir/want2" <<'WANT'
error 14 evaluating expression "top/nosuch + 1"\nNo object found matching "nosuch" in context "/top".\n
sum sum001 sum002 virtual_000001 virtual_000002 virtual_000003 virtual_000004 virtual_000005
virtual function -install /top {top/i + top/j} sum\nvirtual function -install /top {top/i - top/j} sum001\nvirtual function -install /top {top/i * top/j} sum002\nvirtual function -install /vt {vt/a + vt/b} virtual_000001\nvirtual function -install /vt {vt/a - vt/b} virtual_000002\nvirtual function -install /vt {vt/a * vt/b} virtual_000003\nvirtual function -install /vt {vt/a / vt/b} virtual_000004\nvirtual function -install /vt {vt/a mod vt/b} virtual_000005
(3) (2) (1) (0)
[3] [2] [1] [0]
NULL
NULL
[3] [2] [1] [0]
error 14 evaluating expression "/vt/r[0:3]"\nReversed slice range: Slice range [0:3] has different direction than the prefix index range [7:0].\n
0 0 5
10 0 -6
end
0 0 1
10 0 0
end
0 0 0
10 0 -1
end
0 0 1
10 0 0
end
0 0 1
end
00011111
00000101
00011111
00001111
00011111
error 24 Error scanning string value: "0x1F"
00000000000000000000000000101010
12
12
13
106
-94
3
-35
/c
7
error 21 Signal i is not a valid virtual function
0 0 12
10 0 13
20 0 106
end
0 0 -1
10 0 3
20 0 -35
end
/top/e
0 0 TRUE
10 0 TRUE
end
/top/r
0 0 TRUE
10 0 TRUE
20 0 TRUE
end
0 0 7
end
/top/d1
/top/d2
5 0 5
15 0 6
end
8 0 5
18 0 6
end
/top/di
7 0 5
17 0 6
end
/top/x1
0 0 7
7 0 12
17 0 13
20 0 106
end
/top/dd
9 0 5
19 0 6
end
/top/cc
(9) (8) (7) (6) (5) (4) (3) (2) (1) (0)
/top/cr
w(1) w(0) i
/top/nf
w i
/top/one
(1) (0)
/top/i /top/j
/top/i /top/j
/top/vn
/top/v
/y
v(3) v(2) v(1) v(0) w(1) w(0) a
/top/x
virtual function -install /top {top/i + top/j} sum\nvirtual function -install /top {top/i - top/j} sum001\nvirtual function -install /top {top/i * top/j} sum002\nvirtual function -install /vt {vt/a + vt/b} virtual_000001\nvirtual function -install /vt {vt/a - vt/b} virtual_000002\nvirtual function -install /vt {vt/a * vt/b} virtual_000003\nvirtual function -install /vt {vt/a / vt/b} virtual_000004\nvirtual function -install /vt {vt/a mod vt/b} virtual_000005\nvirtual function -install / {3 + 4} c\nvirtual function -install /top top/i'event e\nvirtual function -install /top {top/j'event || top/i'event} r\nvirtual function -install /top {#5 top/i} d1\nvirtual function -install /top {#3 top/d1 + 0} d2\nvirtual signal -install /top -delay {0 7} /top/i di\nvirtual function -install /top {top/di + top/j} x1\nvirtual signal -install /top -delay {0 2} /top/di dd\nvirtual signal -install /top {(context /top)&{v, w}} cc\nvirtual signal -install /top {(context /top)&{w, i}} cr\nvirtual signal -install /top {(concat_noflatten)(context /top)&{w, i}} nf\nvirtual signal -install /top /top/w one\nvirtual function -install /top {not top/v} vn\nvirtual signal -install / {&{/top/v(3 downto 0), /top/w, /vt/a}} y\nvirtual signal -install /top {(context /top)&{v, w}} x
WANT
diff -u "$dir/want2" "$dir/rest"

# Closing a dataset takes away every virtual that reads it, wherever it is installed: one
# in the closing file's own region (xe), in the virtual dataset (xm, with inputs from two
# datasets), one reading another such virtual (xc) and a delayed signal of one of its
# signals (de); the virtuals of the file that stays keep working. Names behind the prefix
# of a dataset whose context was never set resolve in that dataset (xe reads e's i + j:
# 1 + 2, then 3 + 2); while both are open the save texts name each path's dataset. A
# sub-range of a
# register defined by an expression is a slice function with one bit function per index.
cat > "$dir/b.txt" <<'DESIGN'
scope 1010 top work top arch
int i
int j
up
time 0
v 1 1 1
v 2 1 2
time 10
v 1 0 3
close 20
DESIGN
"$wr" "$dir/b.zvx" 6 1 < "$dir/b.txt" > /dev/null 2>&1
"$virt" "$dir/a.zvx" > "$dir/got3" <<CMDS
open $dir/b.zvx e
virt keep top/i + top/j
virt xe e:/top/i + e:/top/j
active e
scan top/xe
active d
virt xm top/i + e:/top/i
virt xc e:/top/xe * 2
delay de e:/top/i 3
delay dk top/i 2
virt rs vt/r[5:2]
children vt/rs
explicits
save
close e
explicits
save
scan top/keep
scan top/dk
CMDS
cat > "$dir/want3" <<'WANT'
ok
/top/keep
/top/xe
e
0 0 3
10 0 5
end
d
/Functions/xm
/top/xc
/top/de
/top/dk
/vt/rs
[5] [4] [3] [2]
keep xe xm xc de dk rs
virtual function -install d:/top {top/i + top/j} keep\nvirtual function -install e:/top {e:/top/i + e:/top/j} xe\nvirtual function {top/i + e:/top/i} xm\nvirtual function -install e:/top {e:/top/xe * 2} xc\nvirtual signal -install e:/top -delay {0 3} e:/top/i de\nvirtual signal -install d:/top -delay {0 2} d:/top/i dk\nvirtual function -install d:/vt {vt/r[5:2]} rs
ok
keep dk rs
virtual function -install /top {top/i + top/j} keep\nvirtual signal -install /top -delay {0 2} /top/i dk\nvirtual function -install /vt {vt/r[5:2]} rs
0 0 12
10 0 13
20 0 106
end
2 0 5
12 0 6
end
WANT
diff -u "$dir/want3" "$dir/got3"
echo "zvxvirt e2e: ok"
