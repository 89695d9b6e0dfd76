#!/usr/bin/env bash
# The expression front end through wexpr on a file made with zvx_wr: tokens, trees, and
# the reports (syntax errors listed from the parser tables, literal and action errors).
# usage: wexpr_expr_e2e.sh ZVX_WR WEXPR
set -euo pipefail
wr=$1
wexpr=$2
dir=$(mktemp -d /tmp/wexpr_expr_e2e.XXXXXX)
trap 'rm -rf "$dir"' EXIT

cat > "$dir/a.txt" <<'DESIGN'
scope 20 top work top
reg count 7 0
reg clk 0 0
reg en 0 0
scope 20 u1 work sub
reg x 0 0
up
up
time 0
close 10
DESIGN
"$wr" "$dir/a.zvx" 6 1 < "$dir/a.txt" > /dev/null

"$wexpr" "$dir/a.zvx" > "$dir/got" <<'CMDS'
lex a / b
lex a:b
lex 8'sh1F 1e5 $sig(idx) And and
lex "abc
parse count + 1
parse -a*b
parse a ? b : c
parse a == b == c
parse (x) + 1
parse clk'rising && en
parse &{a, 2{b}, c}
parse &{a, 0{b}}
parse 16#F_F# & 4'bz & 'd8
parse 12#7#
parse 5 fortnights
cd top
parse /top/u1/x & count
parse @(posedge clk)
parse @(risingedge clk)
parse \q r\ + 1
parse a?b:c
CMDS

cat > "$dir/want" <<'WANT'
IDENTIFIER=a '/' IDENTIFIER=b [end of file]
IDENTIFIER=a COL IDENTIFIER=b [end of file]
VLOG_BASED_VALUE=8'sh1F REAL=100000 TCLID=sig(idx) IDENTIFIER=And AND [end of file]
'"' IDENTIFIER=abc [end of file]
(ADD count 1)
(NEG (MUL a b))
(COND a b c)
! 3 parsing expression "a == b == c"\nEXPECTING: ||\n
! 3 parsing expression "a == b == c"\nEXPECTING: &&\n
! 35 parsing expression "(x) + 1"\nUnrecognized type conversion: x\n
(LAND (EDGE:8 clk) en)
(CONCAT a (REPEAT:2 b) c)
! 45 parsing expression "&{a, 0{b}}"\nZero or negative concatenation repetition count 0\n
(CONCAT "11111111" "000Z" "00001000")
! 13 parsing expression "12#7#"\nUnsupported radix 12#7#\n
! 5 parsing expression "5 fortnights"\nBad timeunit; should be one of: fs ps ns us ms sec min hr fortnights\n
(CONCAT (SELECTED (SELECTED (ROOT_PATH top) u1) x) count)
(EDGE:8 clk)
! 44 parsing expression "@(risingedge clk)"\nUnrecognized keyword: unrecognized edge type\n
! 28 evaluating expression "\q r\ + 1"\nNo object found matching \q .\n
! 3 parsing expression "a?b:c"\nEXPECTING: ':'\n
WANT

if ! diff -u "$dir/want" "$dir/got"; then
    echo "FAIL: wexpr lex and parse"
    exit 1
fi
echo "wexpr_expr_e2e: ok"
