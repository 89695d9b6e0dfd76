#!/usr/bin/env bash
# The reader's delivery table against its trigger heads on a file of wire vectors, which
# ferrow writes bit by bit: dumps over the whole file and over sub-ranges, and reads at
# instants, are the same with the table for every file and with none, and with the
# further bits of a vector taken in runs or record by record.
# usage: zvxrt_delivery_e2e.sh FERROW ZVXRT
set -euo pipefail
ferrow=$1
rt=$2
dir=$(mktemp -d /tmp/zvxrt_delivery_e2e.XXXXXX)
trap 'rm -rf "$dir"' EXIT

# 120 signals: wires of 1 to 40 bits (some bits x or z), regs, integers and reals; each
# step changes a few of them; and one wide wire.
awk 'BEGIN {
    seed = 11
    print "$timescale 1ns $end"
    print "$scope module top $end"
    for (i = 0; i < 120; i++) {
        kind = i % 6
        width[i] = kind == 5 ? 0 : 1 + (i * 7) % 40
        if (kind == 5) printf "$var real 64 s%d r%d $end\n", i, i
        else if (kind == 4) printf "$var reg %d s%d g%d $end\n", width[i], i, i
        else if (kind == 3) { width[i] = 32; printf "$var integer 32 s%d n%d $end\n", i, i }
        else printf "$var wire %d s%d w%d $end\n", width[i], i, i
    }
    # One wire of 8300 bits: its numbers cover every group of the watched-signal filter
    # of the reader, which then tests nothing.
    print "$var wire 8300 huge h $end"
    print "$upscope $end"
    print "$enddefinitions $end"
    t = 0
    for (step = 0; step < 1500; step++) {
        printf "#%d\n", t
        n = step == 0 ? 120 : 1 + int(next_rand() * 8)
        for (k = 0; k < n; k++) {
            i = step == 0 ? k : int(next_rand() * 120)
            if (width[i] == 0) { printf "r%.4f s%d\n", next_rand() * 100, i; continue }
            bits = ""
            for (b = 0; b < width[i]; b++) {
                r = next_rand()
                bits = bits (r < 0.45 ? "0" : r < 0.9 ? "1" : r < 0.95 ? "x" : "z")
            }
            if (width[i] == 1) printf "%s s%d\n", bits, i
            else printf "b%s s%d\n", bits, i
        }
        if (step % 300 == 0) {
            bits = ""
            for (b = 0; b < 8300; b++) bits = bits (next_rand() < 0.5 ? "0" : "1")
            printf "b%s huge\n", bits
        }
        t += 1 + int(next_rand() * 50)
    }
    printf "#%d\n", t
}
function next_rand() { seed = (seed * 1103515245 + 12345) % 2147483648; return seed / 2147483648 }' \
    > "$dir/d.vcd"
"$ferrow" "$dir/d.vcd" "$dir/d.zvx" > /dev/null 2>&1

fail=0
compare() {
    local what=$1
    shift
    ZVXRT_DELIVERY=heads "$rt" "$@" > "$dir/heads.txt"
    ZVXRT_DELIVERY=table "$rt" "$@" > "$dir/table.txt"
    ZVXRT_DELIVERY=table ZVXRT_NETRUNS=off "$rt" "$@" > "$dir/each.txt"
    "$rt" "$@" > "$dir/auto.txt"
    if [ ! -s "$dir/heads.txt" ]; then
        echo "FAIL: $what: no output"
        fail=1
    fi
    for got in table each auto; do
        if ! cmp -s "$dir/heads.txt" "$dir/$got.txt"; then
            echo "FAIL: $what ($got)"
            diff "$dir/heads.txt" "$dir/$got.txt" | head -20
            fail=1
        fi
    done
}
compare "whole dump" dump "$dir/d.zvx"
compare "dump from a time inside" dump "$dir/d.zvx" 9000 30000
compare "dump of one instant" dump "$dir/d.zvx" 20000 20000
compare "instants" at "$dir/d.zvx" 30000:0 0:0 17777:0 50000:0 1000000:0
lines=$(wc -l < "$dir/heads.txt")
[ "$lines" -gt 100 ] || { echo "FAIL: instants gave $lines lines"; fail=1; }
exit $fail
