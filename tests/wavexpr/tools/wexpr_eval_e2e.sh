#!/usr/bin/env bash
# Compiled expressions through wexpr on a file made with zvx_wr: kinds and inputs, values at
# every input event (registers, integers, std_logic arrays, enumerations, reals, edges; a
# delayed input's changes come later by its delay).
# usage: wexpr_eval_e2e.sh ZVX_WR WEXPR
set -euo pipefail
wr=$1
wexpr=$2
dir=$(mktemp -d /tmp/wexpr_eval_e2e.XXXXXX)
trap 'rm -rf "$dir"' EXIT

cat > "$dir/a.txt" <<'DESIGN'
scope 20 top work top
reg count 7 0
reg clk 0 0
reg en 0 0
int i
slv v 3 downto 0
enum st idle run stop
real r
reg s 3 0 signed
up
time 0
v 1 1 101
v 2 1 0
v 3 1 1
v 4 1 5
v 5 1 01XZ
v 6 1 0
v 7 1 1.5
v 8 1 1000
time 10
v 1 0 110
v 2 0 1
v 4 0 -7
v 5 0 1100
time 20
v 2 0 0
v 6 0 1
v 8 0 0111
close 30
DESIGN
"$wr" "$dir/a.zvx" 6 1 < "$dir/a.txt" > /dev/null

"$wexpr" "$dir/a.zvx" > "$dir/got" <<'CMDS'
compile 3 + 4
compile /top/count
compile top/count + 1
cd top
compile count + 1
compile count'delayed(10 ns) + 1
compile clk'rising && en
compile i * i
compile nosuch + 1
eval 7 mod -2
eval 1 / 0
wave count
wave count + 1
wave i + 1
wave i'delayed(5) + 1
wave v
wave st
wave r * 2.0
wave clk'rising && en
wave st == run
wave -s
wave s sra 1
wave count[2:0]
wave count[1]
wave (integer) count
wave v'hasX
wave count'hasX
wave v == "1100"
wave count[4 +: 2]
wave count[9]
compile count[i]
wave count[en]
wave count[en +: 2]
wave count[en -: 1]
# The metavalue warning ends its line: the value after it stands on a line of its own.
wave v + 1
CMDS

cat > "$dir/want" <<'WANT'
kind 1 7
kind 2
kind 6
input /top/count 0
kind 6
input /top/count 0
kind 6
input /top/count 10
kind 5
input /top/clk 0
input /top/en 0
kind 6
input /top/i 0
input /top/i 0
! 28 evaluating expression "nosuch + 1"\nNo object found matching "nosuch".\n
-1
! 32 evaluating expression "1 / 0"\nDivide by zero.\n
0 0 00000101
10 0 00000110
0 0 00000110
10 0 00000111
0 0 6
10 0 -6
5 0 6
15 0 -6
0 0 01XZ
10 0 1100
0 0 0
20 0 1
0 0 3
0 0 false
0 0 false
10 0 true
20 0 false
0 0 false
20 0 true
0 0 1000
20 0 1001
0 0 1100
20 0 0011
0 0 101
10 0 110
0 0 0
10 0 1
0 0 5
10 0 6
0 0 true
10 0 false
0 0 false
10 0 false
0 0 false
10 0 true
0 0 000
10 0 000
! 40 evaluating expression "count[9]"\n Index 9 is outside the prefix index range [7:0].\n
kind 6
input /top/i 0
input /top/count 0
0 0 0
0 0 0
10 0 1
0 0 010
0 0 010
10 0 011
0 0 01
0 0 01
10 0 10
There is an 'U'|'X'|'W'|'Z'|'-' in an arithmetic operand, the result will be 'X'(es).
0 0 XXXX
10 0 1101
WANT

if ! diff -u "$dir/want" "$dir/got"; then
    echo "FAIL: wexpr compile, eval and wave"
    exit 1
fi
# A VHDL array, an enumeration, context directives, datasets, edges and selects that need
# the virtual objects (reported with the missing call's name).
cat > "$dir/b.txt" <<'DESIGN'
scope 20 top work top
slv w 0 to 7
enum st idle run stop
reg clk 0 0
reg bus 7 0
scope 20 u1 work sub
reg x 3 0
up
up
time 0
v 1 1 01010011
v 2 1 0
v 3 1 0
v 4 1 10100101
v 5 1 0011
time 5
v 3 0 1
v 2 0 2
time 7
v 3 0 0
close 10
DESIGN
"$wr" "$dir/b.zvx" 6 1 < "$dir/b.txt" > /dev/null

"$wexpr" "$dir/b.zvx" > "$dir/got" <<'CMDS'
cd top
compile w(3 downto 0)
compile w(9)
compile w(0 to 7)
compile w(2)
compile w(1 to 2)
compile st == RUN
compile st == nosuch
compile (context /top/u1) x + 1
compile (context nosuch) x
compile (context clk) x
compile ds1:/top/clk
compile nods:/top/clk
compile u1/x
compile u1.x
compile /top/u1/x[2]
compile bus'rising
compile u1'rising
compile x
wave clk'falling
wave bus[7:4] == "1010"
wave 1 && w
wave st == STOP
CMDS

cat > "$dir/want" <<'WANT'
! 19 evaluating expression "w(3 downto 0)"\nReversed slice range: Slice range (3 downto 0) has different direction than the prefix index range (0 to 7).\n
! 40 evaluating expression "w(9)"\n Index 9 is outside the prefix index range (0 to 7).\n
kind 2
kind 2
kind 3
kind 6
input /top/st 0
! 28 evaluating expression "st == nosuch"\nNo object found matching "nosuch".\n
kind 6
input /top/u1/x 0
! 28 evaluating expression "(context nosuch) x"\nNo object found matching "nosuch".\n
! 47 evaluating expression "(context clk) x"\nInvalid region for context directive: /top/clk.\n
kind 2
! 28 evaluating expression "nods:/top/clk"\nNo object found matching dataset name "nods".\n
kind 2
kind 2
kind 4
input /top/u1/x 0
! 50 evaluating expression "bus'rising"\nRising or Falling event on non-scalar signal in rising or falling event expression.\n
! 14 evaluating expression "u1'rising"\nExpecting a signal name in event expression.\n
kind 1 X
0 0 false
5 0 false
7 0 true
0 0 true
0 0 true
0 0 false
5 0 true
WANT

if ! diff -u "$dir/want" "$dir/got"; then
    echo "FAIL: wexpr selects, names and directives"
    exit 1
fi
echo "wexpr_eval_e2e: ok"
