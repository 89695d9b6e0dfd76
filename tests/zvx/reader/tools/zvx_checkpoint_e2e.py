#!/usr/bin/env python3
"""Reads at the times of a file's checkpoints, written by the writer calls with three deltas
at every time: a read at an instant there gives each delta's own values, and a read over a
range starting there gives every delta's changes, as the whole read does.

Usage: zvx_checkpoint_e2e.py ZVX_WR ZVXRT ZVX_PROBE"""
import os
import random
import subprocess
import sys
import tempfile


def run(cmd, **kw):
    r = subprocess.run(cmd, capture_output=True, text=True, **kw)
    if r.returncode != 0:
        sys.exit("FAIL: %s exited %d\n%s%s" % (" ".join(cmd), r.returncode, r.stdout, r.stderr))
    return r.stdout


def main():
    wr, rt, probe = sys.argv[1:4]
    rng = random.Random(11)
    with tempfile.TemporaryDirectory() as tmp:
        zvx = os.path.join(tmp, "d.zvx")
        lines = ["scope 20 top work top", "reg a 15 0", "reg b 31 0", "up"]
        t = 0
        for _ in range(70000):
            t += rng.randint(1, 5)
            for d in range(3):
                lines.append("time %d %d" % (t, d))
                lines.append("v 1 0 {:016b}".format(rng.getrandbits(16)))
                lines.append("v 2 0 {:032b}".format(rng.getrandbits(32)))
        lines.append("close %d" % (t + 1))
        run([wr, zvx, "1", "7"], input="\n".join(lines) + "\n")

        # Every time has deltas 0 to 2, so each checkpoint falls after a time's last delta.
        data = [l.split() for l in run([probe, "checkpoints", zvx]).splitlines()]
        times = sorted({int(c[1]) for c in data if c[0] == "5" and int(c[1]) >= 0})
        if len(times) < 2:
            sys.exit("FAIL: expected at least two checkpoints on the data channel, got %r" % data)

        # The state after each (time, delta), and the changes at each time, from the whole read.
        state, after, changes = {}, {}, {}
        for line in run([rt, "dump", zvx]).splitlines():
            tt, dd, path, value = line.split()
            state[path] = value
            after[(int(tt), int(dd))] = dict(state)
            changes.setdefault(int(tt), []).append((int(dd), path, value))

        fail = False
        for cp in times:
            instants = [(cp, 0), (cp, 1), (cp, 2), (cp, 3)]
            got, cur = {}, None
            for line in run([rt, "at", zvx] + ["%d:%d" % i for i in instants]).splitlines():
                if line.startswith("@"):
                    cur = tuple(int(x) for x in line.split()[1:])
                    got[cur] = {}
                else:
                    path, value = line.split()
                    got[cur][path] = value
            for t_, d_ in instants:
                want = after.get((t_, min(d_, 2)))
                if got.get((t_, d_)) != want:
                    print("FAIL: at %d:%d read %r, want %r" % (t_, d_, got.get((t_, d_)), want))
                    fail = True
            # A range starting at the checkpoint's time: the values after its delta 0, then
            # the changes of deltas 1 and 2.
            sub = [tuple(l.split()) for l in run([rt, "dump", zvx, str(cp), str(cp)]).splitlines()]
            first = {p: v for (tt, dd, p, v) in sub if int(dd) == 0}
            later = [(int(dd), p, v) for (tt, dd, p, v) in sub if int(dd) > 0]
            if first != after[(cp, 0)] or later != [c for c in changes[cp] if c[0] > 0]:
                print("FAIL: range from %d read %r" % (cp, sub))
                fail = True
        if fail:
            sys.exit(1)
        print("ok: %d checkpoints" % len(times))


if __name__ == "__main__":
    main()
