#!/usr/bin/env python3
"""Checks merged databases against their inputs, by construction and from the dumps.

    merge_oracle.py sum   MERGED_DUMP INPUT_DUMP...   level 1: every item's count is the
                                                     sum of its counts in the inputs
    merge_oracle.py masks MERGED_DUMP MASKS INPUT_DUMP...
                                                     level 2: every item's test mask (the
                                                     "M path hex name" lines of MASKS) has
                                                     exactly the bits of the inputs that
                                                     hit it (input i is test i)

Items are keyed by scope path and name ("I path index type count flags goal name"); the
item index may differ between files. Exits 1 with the first differences printed."""
import sys
from collections import defaultdict


def items(path):
    out = {}
    masks = {}
    index_name = {}
    with open(path) as f:
        for line in f:
            parts = line.rstrip("\n").split(" ")
            if parts[0] == "I" and len(parts) >= 8:
                key = (parts[1], " ".join(parts[7:]))
                out[key] = (int(parts[2]), int(parts[4]), int(parts[5]))
                index_name[(parts[1], parts[2])] = key
            elif parts[0] == "M" and len(parts) >= 4:
                masks[(parts[1], " ".join(parts[3:]))] = parts[2]
    return out, masks


def covered(count, flags, goal):
    if flags & 4:
        return False
    if flags & 8:
        return count >= goal and count != 0
    return count != 0


def main():
    if len(sys.argv) < 4 or sys.argv[1] not in ("sum", "masks"):
        print(__doc__, file=sys.stderr)
        return 2
    merged, _ = items(sys.argv[2])
    first_input = 3
    merged_masks = {}
    if sys.argv[1] == "masks":
        merged_masks = items(sys.argv[3])[1]
        first_input = 4
    inputs = [items(p)[0] for p in sys.argv[first_input:]]
    bad = []
    if sys.argv[1] == "sum":
        expect = defaultdict(int)
        for inp in inputs:
            for k, (_, count, flags) in inp.items():
                if not flags & 4:
                    expect[k] += count
        for k, v in expect.items():
            got = merged.get(k)
            if got is None or min(v, 2147483647) != got[1] and not (got[2] & 2):
                bad.append((k, v, got))
        for k in merged:
            if k not in expect:
                bad.append((k, None, merged[k]))
    else:
        for k in merged:
            bits = set()
            for i, inp in enumerate(inputs):
                if k in inp:
                    _, count, flags = inp[k]
                    if covered(count, flags, 1):
                        bits.add(i)
            text = merged_masks.get(k, "")
            got = set()
            for byte_no in range(len(text) // 2):
                b = int(text[2 * byte_no:2 * byte_no + 2], 16)
                for bit in range(8):
                    if b & (1 << bit):
                        got.add(byte_no * 8 + bit)
            if got != bits:
                bad.append((k, sorted(bits), sorted(got)))
    for b in bad[:20]:
        print("mismatch:", b)
    print("items %d, mismatches %d" % (len(merged), len(bad)))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
