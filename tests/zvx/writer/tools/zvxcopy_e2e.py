#!/usr/bin/env python3
"""The optimize copy end to end: generated designs (vectors, signed vectors, nets,
enumerations, reals, events, several deltas, nested regions) written with
zvx_wr at flags 0, 1 and 7, copied with zvxcopy at several flag sets, and compared with
their source change for change (`zvxrt dump`) and symbol for symbol (`zvxrt walk`); the
symbols-only copy keeps the tree and no changes. Also the command-line property read
back through `zvxcopy props`, and an output that cannot be made.

usage: zvxcopy_e2e.py ZVX_WR ZVXCOPY ZVXRT
"""
import os
import random
import shutil
import subprocess
import sys
import tempfile

WR, COPY, RT = sys.argv[1:4]
failures = []


def run(args, stdin=None, ok=True, cwd=None):
    p = subprocess.run(args, input=stdin, capture_output=True, text=True, cwd=cwd)
    if ok and p.returncode != 0:
        failures.append("%s exited %d: %s%s" % (" ".join(args), p.returncode, p.stdout[-2000:], p.stderr[-2000:]))
    return p


def design(seed, steps):
    """zvx_wr commands of a design with its value changes."""
    rnd = random.Random(seed)
    lines = [
        "scope 20 top work top",
        "reg clk 0 0",                     # 1
        "reg bus 7 0",                     # 2
        "reg wide 99 0",                   # 3
        "reg s 32 0 signed",               # 4
        "net n 3 0",                       # 5
        "real r",                          # 6
        "event ev",                        # 7
        "enum st IDLE RUN STOP",           # 8
        "scope 20 sub work sub",
        "reg q 15 0",                      # 9
        "scope 1020 blk",
        "reg deep 2 0",                    # 10
        "up",
        "reg pv 5 0",                      # 11
        "up",
        "scope 1010 u_alu ieee alu rtl",
        "reg y 31 0",                      # 12
        "up",
        "up",
    ]
    widths = {1: 1, 2: 8, 3: 100, 4: 33, 9: 16, 10: 3, 11: 6, 12: 32}

    def bits(w):
        return "".join(rnd.choice("0101010101xz") for _ in range(w))

    for n, w in widths.items():
        lines.append("v %d 1 %s" % (n, "0" * w))
    lines.append("v 5 1 0000")
    lines.append("v 6 1 0.0")
    lines.append("v 8 1 0")
    t = 0
    for step in range(steps):
        t += rnd.choice([1, 1, 2, 5, 10, 70000])
        lines.append("time %d" % t)
        for n, w in widths.items():
            if rnd.random() < 0.4:
                lines.append("v %d 0 %s" % (n, bits(w)))
        if rnd.random() < 0.3:
            lines.append("v 5 0 %s" % "".join(rnd.choice("01xz") for _ in range(4)))
        if rnd.random() < 0.2:
            lines.append("v 6 0 %r" % rnd.uniform(-1e6, 1e6))
        if rnd.random() < 0.1:
            lines.append("v 7 0 1")
        if rnd.random() < 0.2:
            lines.append("v 8 0 %d" % rnd.randrange(3))
        # Further deltas at the same time.
        for d in range(1, rnd.choice([1, 1, 1, 3])):
            lines.append("time %d %d" % (t, d))
            lines.append("v 2 0 %s" % bits(8))
            lines.append("v 1 0 %s" % bits(1))
        if step % 997 == 0:
            lines.append("flush")
    lines.append("close %d" % (t + 1))
    return "\n".join(lines) + "\n"


def diff(label, a, b):
    if a == b:
        return
    al, bl = a.splitlines(), b.splitlines()
    for i, (x, y) in enumerate(zip(al, bl)):
        if x != y:
            failures.append("%s: line %d differs:\n  source %s\n  copy   %s" % (label, i + 1, x, y))
            return
    failures.append("%s: %d lines in the source, %d in the copy" % (label, len(al), len(bl)))


def main():
    tmp = tempfile.mkdtemp(prefix="zvxcopy_e2e.")
    try:
        for seed, wflags in ((1, "0"), (2, "1"), (3, "7")):
            src = os.path.join(tmp, "src%d.zvx" % seed)
            run([WR, src, "9", wflags], stdin=design(seed, 3000))
            src_dump = run([RT, "dump", src]).stdout
            src_walk = run([RT, "walk", src]).stdout
            if len(src_dump.splitlines()) < 5000:
                failures.append("source %s has only %d changes" % (src, len(src_dump.splitlines())))
            if "deep" not in src_walk or "u_alu" not in src_walk:
                failures.append("source tree lacks the nested regions:\n" + src_walk)
            # Instants read through each file's own checkpoints and index.
            times = sorted({int(l.split()[0]) for l in src_dump.splitlines()})
            instants = ["%d:0" % times[i * (len(times) - 1) // 24] for i in range(25)] + ["%d:1" % times[-1]]
            src_at = run([RT, "at", src] + instants).stdout
            if len([l for l in src_at.splitlines() if not l.startswith("@") and not l.endswith(" -")]) < 100:
                failures.append("source instants hold few values:\n" + src_at[:500])
            for cflags in ("0", "0x1000", "0x3000", str(0x23000)):
                out = os.path.join(tmp, "copy%d_%s.zvx" % (seed, cflags))
                run([COPY, "optimize", src, out, cflags])
                if not os.path.exists(out):
                    continue
                label = "flags %s copy %s" % (wflags, cflags)
                diff(label + " walk", src_walk, run([RT, "walk", out]).stdout)
                diff(label + " dump", src_dump, run([RT, "dump", out]).stdout)
                diff(label + " at", src_at, run([RT, "at", out] + instants).stdout)
                info_src = run([RT, "info", src]).stdout.splitlines()
                info_out = run([RT, "info", out]).stdout.splitlines()
                # The writer indexes the data channels it keeps summaries of.
                want_idx = "indexed 1" if int(cflags, 0) & 0x2000 else "indexed 0"
                if want_idx not in info_out:
                    failures.append("%s: %s" % (label, [l for l in info_out if l.startswith("indexed")]))
                for key in ("endTime", "endDelta", "startTime", "startDelta", "archiveCount", "resolution"):
                    a = [l for l in info_src if l.startswith(key + " ")]
                    b = [l for l in info_out if l.startswith(key + " ")]
                    if a != b:
                        failures.append("%s info %s: %s vs %s" % (label, key, a, b))
            # Symbols only: the same tree, and no value changes.
            out = os.path.join(tmp, "sym%d.zvx" % seed)
            run([COPY, "optimize", src, out, str(1 << 25)])
            diff("flags %s symbols-only walk" % wflags, src_walk, run([RT, "walk", out]).stdout)
            changes = [l for l in run([RT, "dump", out]).stdout.splitlines()
                       if l.split(" ", 3)[-1] not in ("-", "")]
            if changes:
                failures.append("symbols-only copy has values: %s" % changes[:3])

        # Timing and memory lines.
        src = os.path.join(tmp, "src1.zvx")
        p = run([COPY, "optimize", src, os.path.join(tmp, "t.zvx"), hex((1 << 23) | (1 << 24))])
        want = ["zvxman optimize: memory stats after loading input file",
                "zvxman optimize: init new TOC time",
                "zvxman optimize: memory stats after creating new TOC",
                "zvxman optimize: processing time",
                "zvxman optimize: memory stats at exit"]
        got = [l for l in p.stdout.splitlines() if l.startswith("zvxman optimize:")]
        if [g for w, g in zip(want, got) if not g.startswith(w)] or len(got) != len(want):
            failures.append("timing/memory lines: %s" % got)

        # An output that cannot be made: exit 1 with the error, no file.
        bad = os.path.join(tmp, "no", "such", "dir", "x.zvx")
        # The file layer's alternate file is not left behind either.
        here = os.path.join(tmp, "cwd")
        os.mkdir(here)
        p = run([COPY, "optimize", src, bad, "0"], ok=False, cwd=here)
        if p.returncode != 1 or os.path.exists(bad) or "optimize:" not in p.stdout:
            failures.append("unwritable output: exit %d, %s" % (p.returncode, p.stdout))
        if os.listdir(here):
            failures.append("unwritable output left %s" % os.listdir(here))

        # The command line read back.
        cl = os.path.join(tmp, "cl.zvx")
        run([COPY, "cmdline", cl, "sim", "-c", "top"])
        props = run([COPY, "props", cl]).stdout.splitlines()
        if "7 [sim -c top ]" not in props:
            failures.append("short command line: %s" % props)
        long_args = ["a%04d" % i for i in range(200)]   # 6 characters a word: 1,200 joined
        run([COPY, "cmdline", cl] + long_args)
        props = run([COPY, "props", cl]).stdout.splitlines()
        want = ["1 200"] + ["2 [%s]" % a for a in long_args]
        i = props.index("1 200") if "1 200" in props else -1
        if i < 0 or props[i:i + 201] != want:
            failures.append("long command line: %s" % props[:5])
        run([COPY, "cmdline", cl])
        if "7 []" not in run([COPY, "props", cl]).stdout.splitlines():
            failures.append("empty command line")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print("ok")


main()
