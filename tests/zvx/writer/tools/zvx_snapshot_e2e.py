#!/usr/bin/env python3
"""End to end: a snapshot in the middle of a run, written through the public writer calls
(zvx_wr) with indexing and summaries (flags 7), read back with the reader calls (zvxrt).

The same command stream is written twice: once straight through, once with "snapshot"
after the values of time TS. The snapshot drops every data parcel written before it and
starts each data channel from a checkpoint, so:
- read from TS on, both files give the same lines, change for change, and the snapshot
  file read from time 0 gives the same lines as well (its data starts at TS);
- the file is shorter than the straight one, and ends with the packed table of contents
  and context chains followed by the data written after the snapshot;
- the data channel's first checkpoint after the snapshot lies at TS.
A second stream takes a snapshot before any data time and one after the end of a buffer,
which must leave the same reads as the straight file.

usage: zvx_snapshot_e2e.py ZVX_WR ZVXRT ZVX_PROBE
"""
import os
import random
import struct
import subprocess
import sys
import tempfile

WR, RT, PROBE = sys.argv[1:4]
REGS, NETS = 120, 40


def commands(steps, snapshots, late=()):
    """The command stream, with "snapshot" after the values of each step in snapshots;
    the times of those steps."""
    rnd = random.Random(11)
    lines = ['scope 20 top work top']
    lines += [f'reg r{i} 15 0' for i in range(REGS)]
    lines += [f'net n{i} 0 0' for i in range(NETS)]
    lines += ['real x', 'enum st IDLE RUN STOP']
    nsyms = first = REGS + NETS + 2
    # Every signal starts logging at time 0 with its first value.
    lines.append('time 0')
    lines += [f'v {n} 1 0' for n in range(1, nsyms + 1)]
    if -1 in snapshots:
        lines.append('snapshot')
    t, times = 0, []
    for step in range(steps):
        t += rnd.choice([1, 3, 10, 50])
        lines.append(f'time {t}')
        for _ in range(rnd.randint(1, 25)):
            n = rnd.randint(1, first)
            if n <= REGS:
                digits = ''.join(rnd.choice('0101010101xz') for _ in range(16))
            elif n <= REGS + NETS:
                digits = rnd.choice('01xz')
            elif n == first - 1:
                digits = f'{rnd.uniform(-5, 5):.6f}'
            else:
                digits = str(rnd.randint(0, 2))
            lines.append(f'v {n} 0 {digits}')
        if step in late:
            # More symbols while the run goes on: the context channel's parcels end up
            # between the data parcels, which the snapshot must pack together.
            lines.append('scope 20 late%d work late' % step)
            lines += [f'reg late_signal_with_a_long_name_{step}_{i} 7 0' for i in range(300)]
            lines.append('up')
            lines += [f'v {nsyms + i + 1} 1 {i % 4:b}' for i in range(300)]
            nsyms += 300
        if step in snapshots:
            lines.append('snapshot')
            times.append(t)
    lines.append(f'close {t + 1}')
    return '\n'.join(lines) + '\n', times


def write(path, cmds):
    p = subprocess.run([WR, path, '0', '7'], input=cmds, text=True, capture_output=True)
    if p.returncode != 0:
        raise SystemExit(f'zvx_wr failed: {p.stdout}{p.stderr}')


def dump(path, *span):
    p = subprocess.run([RT, 'dump', path, *map(str, span)], capture_output=True, text=True)
    if p.returncode != 0:
        raise SystemExit(f'zvxrt dump {path} failed: {p.stdout}{p.stderr}')
    return p.stdout.splitlines()


def same(got, want):
    """Equal, change for change. At the first instant only each signal's last value
    counts: a read that starts before changes at that instant gives a start notice and
    then the change, one that starts from a snapshot taken after them only the start
    notice."""
    def split(lines):
        first = lines[0].split()[0] if lines else None
        head = {}
        for l in lines:
            f = l.split(' ', 3)
            if f[0] == first:
                head[f[2]] = f[3]
        return sorted(head.items()), [l for l in lines if l.split()[0] != first]
    return split(got) == split(want)


def walk(path):
    return subprocess.run([RT, 'walk', path], check=True, capture_output=True, text=True).stdout


def first_diff(a, b):
    for i, (x, y) in enumerate(zip(a, b)):
        if x != y:
            return f'line {i + 1}: {x!r} != {y!r}'
    return f'lengths {len(a)} != {len(b)}'


def trailers(path):
    """(position, owner channel, next position) of every parcel after the header."""
    data = open(path, 'rb').read()
    out = []
    for pos in range(8192, len(data), 8192):
        ch, _seq, nxt = struct.unpack('>iiq', data[pos + 8176:pos + 8192])
        out.append((pos, ch, nxt))
    return out


def channels(path):
    out = subprocess.run([PROBE, 'open', path], check=True, capture_output=True, text=True).stdout
    chans = {}
    for line in out.splitlines():
        f = line.split()
        if f and f[0] == 'channel':
            chans[int(f[1])] = int(f[3])
    return chans


def checkpoint_times(path, d, channel):
    subprocess.run([PROBE, 'cat', path, '2', f'{d}/idx.bin'], check=True, capture_output=True)
    b = open(f'{d}/idx.bin', 'rb').read()
    i, times = 0, []
    while i < len(b):
        op = b[i]
        if op == 15:
            _seq, _p1, _p2, ch, t, _r = struct.unpack('>iqqiqi', b[i + 1:i + 37])
            if ch == channel:
                times.append(t)
            i += 37
        elif op == 33:
            i += 13
        elif op in (28, 55, 25):
            i += 1
        else:
            raise SystemExit(f'unexpected index token {op}')
    return times


def main():
    failures = []
    with tempfile.TemporaryDirectory() as d:
        steps = 12000
        late = (1000, 3000, 5000)
        straight, _ = commands(steps, set(), late)
        snapped, (ts,) = commands(steps, {steps // 2}, late)
        write(f'{d}/a.zvx', straight)
        write(f'{d}/b.zvx', snapped)

        want = dump(f'{d}/a.zvx', ts, 1 << 40)
        got = dump(f'{d}/b.zvx', ts, 1 << 40)
        if not same(got, want):
            failures.append(f'read from {ts}: {first_diff(got, want)}')
        whole = dump(f'{d}/b.zvx')
        if not same(whole, want):
            failures.append(f'snapshot file read from 0: {first_diff(whole, want)}')
        if len(want) < 1000:
            failures.append(f'only {len(want)} lines after the snapshot')

        size_a, size_b = os.path.getsize(f'{d}/a.zvx'), os.path.getsize(f'{d}/b.zvx')
        if not size_b < size_a:
            failures.append(f'snapshot file {size_b} bytes, straight file {size_a}')

        # The TOC (channel 0) and the context channel (1) come first, packed; nothing
        # written before the snapshot by any other channel is left behind them.
        owners = [ch for _pos, ch, _nxt in trailers(f'{d}/b.zvx')]
        kept = 0
        while kept < len(owners) and owners[kept] in (0, 1):
            kept += 1
        if kept < 2 or 1 in owners[kept:] or 0 in owners[kept:]:
            failures.append(f'parcel owners after the snapshot: {owners[:kept + 5]} ...')
        ctx = [(pos, nxt) for pos, ch, nxt in trailers(f'{d}/b.zvx') if ch == 1]
        for (pos, nxt), (npos, _) in zip(ctx, ctx[1:]):
            if nxt != npos or npos != pos + 8192:
                failures.append(f'context chain not contiguous at {pos}: next {nxt}')
                break

        straight_ctx = [(pos, nxt) for pos, ch, nxt in trailers(f'{d}/a.zvx') if ch == 1]
        if all(nxt in (0, pos + 8192) for pos, nxt in straight_ctx):
            failures.append('the straight file has its context parcels together: nothing to pack')
        if walk(f'{d}/b.zvx') != walk(f'{d}/a.zvx'):
            failures.append('the symbol trees differ')

        chans = channels(f'{d}/b.zvx')
        data_ch = [c for c, k in chans.items() if k == 1][0]
        times = checkpoint_times(f'{d}/b.zvx', d, data_ch)
        if not times or times[0] != ts:
            failures.append(f'data checkpoints after the snapshot at {times[:3]}, want {ts} first')

        # Snapshots before the first time and twice in a row change no read.
        early, _ = commands(3000, {-1, 100, 101})
        plain, _ = commands(3000, set())
        write(f'{d}/c.zvx', early)
        write(f'{d}/p.zvx', plain)
        _, (t101,) = commands(3000, {101})
        want = dump(f'{d}/p.zvx', t101, 1 << 40)
        got = dump(f'{d}/c.zvx')
        if not same(got, want):
            failures.append(f'repeated snapshots: {first_diff(got, want)}')
    for f in failures[:20]:
        print('FAIL', f)
    if failures:
        sys.exit(1)
    print('ok')


if __name__ == '__main__':
    main()
