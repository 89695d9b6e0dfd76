#!/usr/bin/env bash
# Designs made through the writer calls with the logger on are read back through the
# container reader's loader (types and source files by the loader itself, regions and
# objects by zvx_tocread from the reader's layouts): the tree of names, kinds, types,
# channels and archive numbers, the region written again after a flush, and the serial
# numbers handed out when ZVX_SN_LOOKUP is set.
# usage: zvx_logger_e2e.sh ZVX_WR ZVX_TOCREAD
set -euo pipefail
wr=$1
tocread=$2
dir=$(mktemp -d /tmp/zvxlogger_e2e.XXXXXX)
trap 'rm -rf "$dir"' EXIT

# The design (shared with the symbol loader's end-to-end test).
cp "$(dirname "$0")/logger_design.txt" "$dir/design.txt"

fail=0
check() {
    local what=$1 got=$2 want=$3
    if ! diff -u "$want" "$got" > "$dir/diff.txt"; then
        echo "FAIL: $what"
        cat "$dir/diff.txt"
        fail=1
    fi
}

"$wr" "$dir/a.zvx" 6 0 toc < "$dir/design.txt" > "$dir/wr.txt"
"$tocread" "$dir/a.zvx" > "$dir/a.txt" || { echo "FAIL: the file does not open"; cat "$dir/a.txt"; exit 1; }
cat > "$dir/a.want" <<'OUT'
region / serial 0 flags 0 kind 11
  region top serial 0 flags 0 kind 6 texts 'work' 'top' files 0
    var ch 5 an 1 r serial 0 type 1 dir 0 flags 0 pos 0 0
    net n serial 0 type 2 dir 0 flags 0 pos 0 0 ch 5 ans 4 3 2
    var ch 5 an 5 x serial 0 type 3 dir 0 flags 0 pos 0 0
    event ch 5 an 6 e serial 0 pos 0 0 flags 0
    signal st serial 0 type 4 dir 0 flags 0 pos 0 0 ch 5 ans 1x7
    region blk serial 0 flags 0 kind 4 pos 0 0
      var ch 5 an 8 q serial 0 type 5 dir 0 flags 0 pos 0 0
    end
    region u1 serial 0 flags 0 kind 1 texts 'work' 'ent' 'rtl' files 0
      signal b serial 0 type 6 dir 0 flags 0 pos 0 0 ch 5 ans 1x9
      net w serial 0 type 7 dir 0 flags 0 pos 0 0 ch 5 ans 13 12 11 10
    end
  end
end
region / serial 0 flags 0 kind 11
  region pkg serial 0 flags 0 kind 2 texts 'ieee' '' files 0
    signal b2 serial 0 type 6 dir 0 flags 0 pos 0 0 ch 5 ans 1x14
  end
end
types 7 sources 0
type 1 TD_REG left 7 right 0 size 8
type 2 TD_NET left 2 right 0 size 8
type 3 TD_REAL left -1 right -1 size 8
type 4 TD_ENUM left 0 right 1 size 1
type 5 TD_REG left 0 right 0 size 8
type 6 TD_ENUM left 0 right 1 size 1
type 7 TD_NET left 0 right 3 size 8
OUT
check "tree of the design" "$dir/a.txt" "$dir/a.want"

ZVX_SN_LOOKUP=1 "$wr" "$dir/b.zvx" 6 0 toc < "$dir/design.txt" > /dev/null
"$tocread" "$dir/b.zvx" | grep -o '^ *[a-z]* [^ ]* serial [0-9]*\|^ *[a-z]* ch [0-9]* an [0-9]* [^ ]* serial [0-9]*' \
    | sed 's/ ch [0-9]* an [0-9]*//' > "$dir/b.txt"
cat > "$dir/b.want" <<'OUT'
region / serial 1
  region top serial 2
    var r serial 3
    net n serial 4
    var x serial 5
    event e serial 6
    signal st serial 7
    region blk serial 8
      var q serial 9
    region u1 serial 10
      signal b serial 11
      net w serial 12
region / serial 1
  region pkg serial 13
    signal b2 serial 14
OUT
check "serial numbers" "$dir/b.txt" "$dir/b.want"

# Every writer file carries its table of contents: a program that never asks for the
# logger writes the same tree.
"$wr" "$dir/c.zvx" 6 0 < "$dir/design.txt" > /dev/null
"$tocread" "$dir/c.zvx" > "$dir/c.txt"
check "table of contents by default" "$dir/c.txt" "$dir/a.txt"
exit $fail
