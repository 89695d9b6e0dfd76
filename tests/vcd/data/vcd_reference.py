#!/usr/bin/env python3
"""Independent reading of a VCD file, for comparison with the reader under test.

Prints, in file order, one line per declaration ("VAR kind code name size"), time
("TIME t"), scalar change ("SCALAR code v"), vector or real change ("VECTOR code text")
and port change ("PORT code value s0 s1"). Plain whitespace splitting; written apart
from the C++ reader on purpose, so that the two only agree when both read the file right.
"""
import gzip
import re
import sys

KINDS = ["event", "integer", "parameter", "real", "reg", "supply0", "supply1", "time", "tri",
         "triand", "trior", "trireg", "tri0", "tri1", "wand", "wire", "wor", "port", "in",
         "inout", "out", "wreal", "realtime"]
ALIASES = {"logic": 4, "bit": 4, "enum": 4, "int": 1, "shortint": 1, "longint": 1, "byte": 1,
           "shortreal": 3, "real_parameter": 3, "string": 23}
SCALAR_CHARS = set("-01DHLUWXZdhluwxz")
GROUP = re.compile(r"\[(-?\d+)(?::(-?\d+))?\]")


def kind_index(word):
    if word in KINDS:
        return KINDS.index(word)
    return ALIASES[word]


def declaration(words, out):
    kind = kind_index(words[0])
    size, code, ref = int(words[1]), words[2], words[3]
    extra = "".join(words[4:])
    groups_text = ""
    if ref.startswith("\\"):
        name = ref[1:].replace("\\", "")
    else:
        name = ref
        if "[" in ref and ref.endswith("]"):
            name, groups_text = ref[:ref.index("[")], ref[ref.index("["):]
    groups_text += extra
    groups = []
    pos = 0
    while pos < len(groups_text):
        m = GROUP.match(groups_text, pos)
        if not m:
            raise SystemExit("unexpected range text %r" % groups_text)
        groups.append(m)
        pos = m.end()
    if groups:
        name += "".join(g.group(0) for g in groups[:-1])
        last = groups[-1]
        if last.group(2) is not None and kind != 1:
            size = abs(int(last.group(1)) - int(last.group(2))) + 1
    out.append("VAR %d %s %s %d" % (kind, code, name, size))


def main():
    path = sys.argv[1]
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        words = f.read().decode("latin-1").split()
    out = []
    i = 0
    # Definitions: only $var matters; every command runs to its $end.
    while i < len(words):
        w = words[i]
        j = words.index("$end", i + 1) if w != "$end" else i
        if w == "$var":
            declaration(words[i + 1:j], out)
        i = j + 1
        if w == "$enddefinitions":
            break
    while i < len(words):
        w = words[i]
        i += 1
        if w == "$comment" or w.startswith("$attr"):
            i = words.index("$end", i) + 1
        elif w.startswith("$"):
            continue
        elif w[0] == "#":
            out.append("TIME %d" % int(w[1:]))
        elif w[0] in SCALAR_CHARS:
            code = w[1:]
            if not code:
                code = words[i]
                i += 1
            out.append("SCALAR %s %s" % (code, w[0].upper()))
        elif w[0] in "bBrR":
            out.append("VECTOR %s %s" % (words[i], w))
            i += 1
        elif w[0] == "p":
            out.append("PORT %s %s %s %s" % (words[i + 2], w, words[i], words[i + 1]))
            i += 3
        else:
            raise SystemExit("cannot read value item %r" % w)
    sys.stdout.write("".join(line + "\n" for line in out))


if __name__ == "__main__":
    main()
