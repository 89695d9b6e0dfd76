#!/usr/bin/env bash
# End-to-end merge checks with the real covtool: one-test databases made by make-tests,
# merged at level 1 (every item's count is the sum of its counts in the inputs) and at
# level 2 (every item's test mask has exactly the bits of the inputs that hit it), and
# merges that must fail or refuse inputs. The expectations come from the inputs' dumps,
# never from the merge code.
#   merge_check.sh COVTOOL PYTHON
set -u
covtool=$1
python=$2
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d /tmp/covrex_merge_e2e_XXXXXX)
trap 'rm -rf "$work"' EXIT
fail=0
check() { # what, command...
    local what=$1
    shift
    if ! "$@" >"$work/out" 2>&1; then
        echo "FAILED: $what"
        cat "$work/out"
        fail=1
    fi
}

"$covtool" make-tests "$work/in" 4 --seed 7 || { echo "make-tests failed"; exit 1; }
dumps=()
for i in 0 1 2 3; do
    "$covtool" dump "$work/in/t$i.cdb" >"$work/t$i.txt" || { echo "dump t$i failed"; exit 1; }
    dumps+=("$work/t$i.txt")
done

# level 1: sums
check "merge level 1" "$covtool" merge "$work/m1.cdb" "$work"/in/t0.cdb "$work"/in/t1.cdb "$work"/in/t2.cdb "$work"/in/t3.cdb
"$covtool" dump "$work/m1.cdb" >"$work/m1.txt"
check "level 1 counts are the sums" "$python" "$here/merge_oracle.py" sum "$work/m1.txt" "${dumps[@]}"
check "MERGELEVEL 1 on the output" grep -qx "A - MERGELEVEL 0 1" "$work/m1.txt"
check "four tests" test "$(grep -c '^T ' "$work/m1.txt")" -eq 4

# The same runs from design units built with toggle settings (flag 0x40), saved in either
# file form: the merge may leave empty toggles of later inputs out of their reads; the sums
# stay, and both forms give the same merged tree.
for form in token text; do
    opt=()
    [ "$form" = text ] && opt=(--text)
    "$covtool" make-tests "$work/alike_$form" 4 --seed 7 --du-flags 64 "${opt[@]}" || { echo "make-tests --du-flags failed"; exit 1; }
    check "merge level 1 ($form form, built alike)" "$covtool" merge "$work/ma_$form.cdb" "$work"/alike_$form/t0.cdb \
        "$work"/alike_$form/t1.cdb "$work"/alike_$form/t2.cdb "$work"/alike_$form/t3.cdb
    "$covtool" dump "$work/ma_$form.cdb" >"$work/ma_$form.txt"
    check "sums ($form form, built alike)" "$python" "$here/merge_oracle.py" sum "$work/ma_$form.txt" "${dumps[@]}"
    grep -E '^(S|I) ' "$work/ma_$form.txt" >"$work/ma_$form.tree"
done
check "both forms merge to one tree" cmp "$work/ma_token.tree" "$work/ma_text.tree"

# level 2: masks
check "merge level 2" "$covtool" merge "$work/m2.cdb" -level 2 "$work"/in/t0.cdb "$work"/in/t1.cdb "$work"/in/t2.cdb "$work"/in/t3.cdb
"$covtool" dump "$work/m2.cdb" >"$work/m2.txt"
"$covtool" masks "$work/m2.cdb" >"$work/m2.masks"
check "level 2 counts are the sums" "$python" "$here/merge_oracle.py" sum "$work/m2.txt" "${dumps[@]}"
check "level 2 masks have the hitting tests" "$python" "$here/merge_oracle.py" masks "$work/m2.txt" "$work/m2.masks" "${dumps[@]}"

# the same test name with different seeds: one record, conflicting
"$covtool" make-tests "$work/same" 2 --seed 3 --same-name || exit 1
check "merge same names" "$covtool" merge "$work/ms.cdb" "$work"/same/t0.cdb "$work"/same/t1.cdb
"$covtool" dump "$work/ms.cdb" >"$work/ms.txt"
check "one record of status 5" grep -qx "T t0 5" "$work/ms.txt"
check "MERGED 2" grep -qx "A t0 MERGED 0 2" "$work/ms.txt"

# a level-1 result of several tests is refused by a level-2 merge
"$covtool" merge "$work/bad.cdb" -level 2 "$work"/in/t0.cdb "$work/m1.cdb" 2>"$work/err"
check "refusal names the input" grep -q "m1.cdb is not an acceptable input for a test-associated merge." "$work/err"

# missing and damaged inputs: exit 1, the output holds what was merged
head -c 2000 "$work/in/t1.cdb" >"$work/cut.cdb"
if "$covtool" merge "$work/mb.cdb" "$work"/in/t0.cdb "$work/nothere.cdb" "$work/cut.cdb" 2>"$work/err"; then
    echo "FAILED: a merge with unreadable inputs exits 0"
    fail=1
fi
"$covtool" dump "$work/mb.cdb" >"$work/mb.txt" || { echo "FAILED: no output after a failed input"; fail=1; }
check "the good input is in the output" "$python" "$here/merge_oracle.py" sum "$work/mb.txt" "$work/t0.txt"

# usage errors
if "$covtool" merge "$work/x.cdb" -level 9 "$work/in/t0.cdb" 2>/dev/null; then
    echo "FAILED: level 9 accepted"
    fail=1
fi
exit $fail
