#!/usr/bin/env python3
"""End to end: a design of vectors and nets with many changes is written through the
public writer calls (zvx_wr) with indexing and summaries (flags 7) and without (flags 1).
Read back with the container reader (zvx_probe cat) and decoded (zvx_records):
- the data channel holds the same records either way (checkpoints only split blocks);
- every checkpoint block of the data channel holds every archive number's value at the
  checkpoint's time;
- the three summary intervals are I, 12 I and 144 I, every strobe of a summary channel
  lies on a multiple of its interval, and each archive number's last record in a strobe
  is its value before that time.

usage: zvx_index_e2e.py ZVX_WR ZVX_PROBE ZVX_RECORDS
"""
import random
import struct
import subprocess
import sys
import tempfile

WR, PROBE, RECORDS = sys.argv[1:4]
REGS, NETS = 300, 100


def commands():
    rnd = random.Random(7)
    lines = ['scope 20 top work top']
    lines += [f'reg r{i} 31 0' for i in range(REGS)]
    lines += [f'net n{i} 0 0' for i in range(NETS)]
    t = 0
    for _ in range(60000):
        t += rnd.choice([1, 5, 10, 100, 1000])
        lines.append(f'time {t}')
        for _ in range(rnd.randint(1, 20)):
            n = rnd.randint(1, REGS + NETS)
            if n <= REGS:
                digits = ''.join(rnd.choice('0101010101xz') for _ in range(32))
            else:
                digits = rnd.choice('01xz')
            lines.append(f'v {n} 0 {digits}')
    lines.append(f'close {t + 1}')
    return '\n'.join(lines) + '\n'


def cat(zvx, channel, out):
    subprocess.run([PROBE, 'cat', zvx, str(channel), out], check=True, capture_output=True)
    return subprocess.run([RECORDS, out], check=True, capture_output=True, text=True).stdout.split('\n')


def channels(zvx):
    out = subprocess.run([PROBE, 'open', zvx], check=True, capture_output=True, text=True).stdout
    chans = {}
    for line in out.splitlines():
        f = line.split()
        if f and f[0] == 'channel':
            chans[int(f[1])] = int(f[3])
    return chans


def index_tokens(path):
    b = open(path, 'rb').read()
    i, ckpts, scales = 0, [], {}
    while i < len(b):
        op = b[i]
        if op == 15:
            seq, p1, p2, ch, t, d = struct.unpack('>iqqiqi', b[i + 1:i + 37])
            ckpts.append((ch, seq, t))
            i += 37
        elif op == 33:
            ch, iv = struct.unpack('>iq', b[i + 1:i + 13])
            scales[ch] = iv
            i += 13
        elif op in (28, 55, 25):
            i += 1
        else:
            raise SystemExit(f'unexpected index token {op}')
    return ckpts, scales


class Model:
    """Values by archive number as the records set them: four-state pairs for vectors
    (a format-2 record keeps the b word), strength bytes for nets."""
    NET = {'d8': 0xd8, 'd9': 0xd9, 'db': 0xdb, '02': 0x02}

    def __init__(self):
        self.v = {}

    def apply(self, f):
        an = int(f[1])
        if f[2] == 'f4':
            self.v[an] = (int(f[3], 16), int(f[4], 16))
        elif f[2] == 'f2':
            old = self.v.get(an, (0, 0))
            self.v[an] = (int(f[3], 16), old[1])
        elif f[2] == 'f1':
            self.v[an] = ('net', net_class(int(f[3], 16)))
        elif f[2] == 'net':
            self.v[an] = ('net', net_class(int(f[3], 16)))
        return an


def net_class(b):
    v, s0, s1 = b & 3, b >> 5, (b >> 2) & 7
    strong = lambda s: s in (6, 7)
    if v == 2:
        return 4
    if s0 == s1 and v in (0, 1):
        return (2 if v == 0 else 3) if strong(s0) else (6 if v == 0 else 7)
    return 1 if strong(s0) or strong(s1) else 5


def timeline(lines):
    """(time, record fields) of every value record, in stream order."""
    t, out = -1, []
    for line in lines:
        f = line.split()
        if not f:
            continue
        if f[0] == 'T':
            t = int(f[1])
        elif f[0] in ('E', 'S'):
            out.append((t, f))
        elif f[0].startswith('error'):
            raise SystemExit('decode error: ' + line)
    return out


class Replay:
    """The data channel's values at increasing times, without starting over."""

    def __init__(self, events):
        self.events, self.i, self.m = events, 0, Model()

    def at(self, limit, inclusive):
        while self.i < len(self.events):
            t, f = self.events[self.i]
            if t > limit or (t == limit and not inclusive):
                break
            self.m.apply(f)
            self.i += 1
        return self.m.v


def main():
    failures = []
    with tempfile.TemporaryDirectory() as d:
        cmds = commands()
        for flags in (1, 7):
            zvx = f'{d}/f{flags}.zvx'
            p = subprocess.run([WR, zvx, '0', str(flags)], input=cmds, text=True, capture_output=True)
            if p.returncode != 0:
                raise SystemExit(f'zvx_wr failed: {p.stderr}')
        plain = [l for l in cat(f'{d}/f1.zvx', 5, f'{d}/d1.bin') if l != 'end']
        chans = channels(f'{d}/f7.zvx')
        data_ch = [c for c, k in chans.items() if k == 1][0]
        sums = sorted(c for c, k in chans.items() if k == 2)
        indexed = cat(f'{d}/f7.zvx', data_ch, f'{d}/d7.bin')
        if [l for l in indexed if l != 'end'] != plain:
            failures.append('data channel differs between flags 1 and 7')
        events = timeline(indexed)

        subprocess.run([PROBE, 'cat', f'{d}/f7.zvx', '2', f'{d}/idx.bin'], check=True, capture_output=True)
        ckpts, scales = index_tokens(f'{d}/idx.bin')
        blocks = []
        cur = None
        for line in cat(f'{d}/f7.zvx', 3, f'{d}/idd.bin'):
            f = line.split()
            if not f:
                continue
            if f[0] == 'ckpt+':
                cur = []
            elif f[0] == 'ckpt-':
                blocks.append(cur)
                cur = None
            elif cur is not None:
                cur.append(f)
        later = [c for c in ckpts if c[2] != -1]
        if len(later) != len(blocks):
            failures.append(f'{len(later)} checkpoint records, {len(blocks)} checkpoint blocks')
        data_ckpts = 0
        replay = Replay(events)
        for (ch, seq, t), block in zip(later, blocks):
            if ch != data_ch:
                continue
            data_ckpts += 1
            m = Model()
            for f in block:
                if f[0] == 'S':
                    m.apply(f)
            want = replay.at(t, True)
            if m.v != want:
                diff = [an for an in set(want) | set(m.v) if want.get(an) != m.v.get(an)][:5]
                failures.append(f'checkpoint {seq} at {t}: archive numbers {diff} differ')
        if data_ckpts < 2:
            failures.append(f'only {data_ckpts} data checkpoints')

        if sorted(scales) != sums:
            failures.append(f'summary scales {scales} for channels {sums}')
        else:
            I = scales[sums[0]]
            if I <= 0 or scales[sums[1]] != 12 * I or scales[sums[2]] != 144 * I:
                failures.append(f'summary intervals {[scales[s] for s in sums]}')
        for s in sums:
            interval = scales.get(s, 0)
            strobes = 0
            t = None
            last = {}
            lines = cat(f'{d}/f7.zvx', s, f'{d}/s{s}.bin')

            # Besides its summary times a summary channel writes a snapshot at each of its
            # checkpoints, with the values at that time.
            at_ckpt = {t for (ch, seq, t) in later if ch == s}
            replay = Replay(events)

            def check(time, values):
                if not values:
                    return
                if time % interval and time not in at_ckpt:
                    failures.append(f'summary {s}: strobe at {time} not on a multiple of {interval}')
                want = dict(replay.at(time, time in at_ckpt and time % interval != 0))
                for an, v in values.items():
                    if want.get(an) != v:
                        failures.append(f'summary {s} strobe {time}: AN {an} {v} != {want.get(an)}')
                        return
            # A reader of a summary channel starts from its checkpoint's values.
            m = Model()
            for (ch, seq, ct), block in zip(later, blocks):
                if ch == s:
                    for f in block:
                        if f[0] == 'S':
                            m.apply(f)
                    break
            for line in lines:
                f = line.split()
                if not f:
                    continue
                if f[0] == 'T':
                    check(t, last)
                    t, last = int(f[1]), {}
                    strobes += 1
                elif f[0] == 'E':
                    an = m.apply(f)
                    last[an] = m.v[an]
                elif f[0] == 'S':
                    m.apply(f)
            check(t, last)
            if strobes < 2 and s == sums[0]:
                failures.append(f'summary {s}: {strobes} strobes')
    for f in failures[:20]:
        print('FAIL', f)
    if failures:
        return 1
    print('index e2e ok')
    return 0


if __name__ == '__main__':
    sys.exit(main())
