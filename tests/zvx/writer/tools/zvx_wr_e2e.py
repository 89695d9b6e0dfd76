#!/usr/bin/env python3
"""End to end: VCD files that iverilog writes are replayed through the public writer
calls (zvx_wr), the file is read back with the container reader (zvx_probe cat) and its
data channel decoded (zvx_records); every record must be the one the value changes call
for, change by change, compressed and stored, with and without flushes in between.

usage: zvx_wr_e2e.py ZVX_WR ZVX_PROBE ZVX_RECORDS
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

WR, PROBE, RECORDS = sys.argv[1:4]

TESTBENCH = r"""
`timescale 1ns/1ns
module tb;
  reg a;
  reg [7:0] b;
  reg [99:0] wide;
  reg [3:0] mix;
  integer i;
  real r;
  event ev;
  wire [3:0] w;
  wire s;
  assign w = b[3:0];
  assign s = a;
  initial begin
    $dumpfile("dump.vcd");
    $dumpvars(0, tb);
    a = 0; b = 8'hxx; wide = 0; i = -5; r = 1.5; mix = 4'bxz10;
    #300 a = 1; b = 8'h5a; wide = {100{1'b1}}; i = 70000; r = -2.25; -> ev;
    #300 b = 8'h5b;
    #70000 b = 8'bz0z0x1x1; wide[99:64] = 36'hzzzzzzzzz; r = 1.0/0.0; mix = 4'b1111; -> ev;
    #5000000000 a = 1'bx; wide = 100'h123456789abcdef0123456789; i = 0; r = -1.0/0.0;
    #1 b = 0; mix = 4'bzzzz; wide[3:0] = 4'bxxxx;
    #255 b = 1;
    #65536 b = 2; -> ev;
    #10 $finish;
  end
endmodule
"""

# A second design: many signals and many changes, so the data spans several blocks.
MANY = r"""
`timescale 1ps/1ps
module many;
  reg [31:0] c [0:39];
  reg [70:0] big;
  integer k, n;
  initial begin
    $dumpfile("dump.vcd");
    $dumpvars(0, many);
    for (k = 0; k < 40; k = k + 1) c[k] = k;
    big = 0;
    for (n = 0; n < 3000; n = n + 1) begin
      #7 for (k = 0; k < 40; k = k + 7) c[k] = c[k] * 3 + n;
      big = {big[69:0], ~big[70]};
      if (n % 13 == 0) big[5] = 1'bz;
    end
    #1 $finish;
  end
endmodule
"""


def parse_vcd(path):
    """Scopes, variables and timed value changes of a VCD file."""
    with open(path) as f:
        tokens = f.read().split()
    cmds = []
    vars_by_id = {}
    order = []
    changes = []  # (time, id, value)
    res = 6
    i = 0
    t = 0
    while i < len(tokens):
        tok = tokens[i]
        if tok == '$timescale':
            j = tokens.index('$end', i)
            text = ''.join(tokens[i + 1:j])
            num = ''.join(ch for ch in text if ch.isdigit())
            unit = text[len(num):]
            res = {'fs': 0, 'ps': 3, 'ns': 6, 'us': 9, 'ms': 12, 's': 15}[unit] + {'1': 0, '10': 1, '100': 2}[num]
            i = j + 1
        elif tok == '$scope':
            cmds.append(f'scope 20 {tokens[i + 2]} work {tokens[i + 2]}')
            i = tokens.index('$end', i) + 1
        elif tok == '$upscope':
            cmds.append('up')
            i = tokens.index('$end', i) + 1
        elif tok == '$var':
            j = tokens.index('$end', i)
            kind, width, ident, name = tokens[i + 1], int(tokens[i + 2]), tokens[i + 3], tokens[i + 4]
            rng = ''.join(tokens[i + 5:j])
            left, right = width - 1, 0
            if rng.startswith('[') and ':' in rng:
                left, right = (int(x) for x in rng[1:-1].split(':'))
            name = name.replace('[', '_').replace(']', '_')
            if kind in ('reg', 'integer', 'wire', 'real', 'event'):
                order.append((kind, width, ident, name, left, right))
            i = j + 1
        elif tok in ('$comment', '$date', '$version'):
            i = tokens.index('$end', i) + 1
        elif tok in ('$enddefinitions', '$dumpvars', '$end', '$dumpall', '$dumpon', '$dumpoff'):
            i += 1 if tok != '$enddefinitions' else 2
        elif tok.startswith('#'):
            t = int(tok[1:])
            changes.append((t, None, None))
            i += 1
        elif tok[0] in 'bBrR':
            changes.append((t, tokens[i + 1], tok[1:]))
            i += 2
        else:
            changes.append((t, tok[1:], tok[0]))
            i += 1
    return res, cmds, order, changes


def words(digits, width):
    d = extend(digits, width)
    out = []
    for s in range((width + 31) // 32):
        a = b = 0
        for k in range(32):
            bit = s * 32 + k
            if bit >= width:
                break
            c = d[len(d) - 1 - bit]
            if c in '1xX':
                a |= 1 << k
            if c in 'zZxX':
                b |= 1 << k
        out.append((a, b))
    return out


def extend(digits, width):
    if len(digits) >= width:
        return digits[len(digits) - width:]
    fill = digits[0] if digits else '0'
    if fill == '1':
        fill = '0'
    return fill * (width - len(digits)) + digits


NETBYTE = {'0': 'd8', '1': 'd9', 'x': 'db', 'X': 'db', 'z': '02', 'Z': '02'}


def build(res, cmds, order, changes, flush_every):
    """The zvx_wr commands and the records they must produce."""
    lines = list(cmds)
    # Variables are declared at the end of their scope's commands: simplest is to put all
    # declarations into the innermost first scope.
    syms = {}
    decl = []
    an = 1
    for n, (kind, width, ident, name, left, right) in enumerate(order, start=1):
        if kind in ('reg', 'integer'):
            decl.append(f'reg {name} {left} {right}' + (' signed' if kind == 'integer' else ''))
            slots = (width + 31) // 32
        elif kind == 'wire':
            decl.append(f'net {name} {left} {right}')
            slots = width
        elif kind == 'real':
            decl.append(f'real {name}')
            slots = 1
        else:
            decl.append(f'event {name}')
            slots = 1
        syms.setdefault(ident, []).append({'n': n, 'kind': kind, 'width': width, 'an': an, 'prev': None})
        an += slots
    # Declarations go right after the first scope line.
    lines = lines[:1] + decl + lines[1:]
    want = []
    last_time = None
    cur_time = 0
    count = 0
    for t, ident, value in changes:
        if ident is None:
            if t != cur_time or last_time is None:
                lines.append(f'time {t}')
            cur_time = t
            continue
        for s in syms.get(ident, []):
            mode = 1 if s['prev'] is None and s['kind'] != 'event' else 0
            if s['kind'] == 'event':
                lines.append(f"v {s['n']} 0 0")
            elif s['kind'] == 'real':
                lines.append(f"v {s['n']} {mode} {value}")
            else:
                lines.append(f"v {s['n']} {mode} {value}")
            count += 1
            if flush_every and count % flush_every == 0:
                lines.append('flush')
            recs = []
            if s['kind'] in ('reg', 'integer'):
                ws = words(value, s['width'])
                if mode == 1:
                    recs = [f"S {s['an'] + k} f4 {a:08x} {b:08x}" for k, (a, b) in enumerate(ws)]
                else:
                    for k, (a, b) in enumerate(ws):
                        pa, pb = s['prev'][k]
                        if (a, b) == (pa, pb):
                            continue
                        if b != pb:
                            recs.append(f"E {s['an'] + k} f4 {a:08x} {b:08x}")
                        else:
                            recs.append(f"E {s['an'] + k} f2 {a:08x}")
                s['prev'] = ws
            elif s['kind'] == 'wire':
                d = extend(value, s['width'])
                for p in range(s['width']):
                    byte = NETBYTE[d[len(d) - 1 - p]]
                    if mode == 1:
                        recs += ['prefix 7', f"S {s['an'] + p} net {byte}"]
                    else:
                        recs.append(f"E {s['an'] + p} net {byte}")
                s['prev'] = d
            elif s['kind'] == 'real':
                v = float(value)
                tag = 'S' if mode == 1 else 'E'
                recs.append(f"{tag} {s['an']} f3 {struct.pack('>d', v).hex()}")
                s['prev'] = v
            else:
                recs.append(f"E {s['an']} f3 {'0' * 16}")
            if recs and last_time != cur_time:
                want.append(f'T {cur_time}')
                last_time = cur_time
            want += recs
    end = cur_time
    lines.append(f'close {end}')
    return res, lines, want


def run_case(work, name, vcd, flags, flush_every):
    res, cmds, order, changes = parse_vcd(vcd)
    res, lines, want = build(res, cmds, order, changes, flush_every)
    zvx = os.path.join(work, name + '.zvx')
    p = subprocess.run([WR, zvx, str(res), str(flags)], input='\n'.join(lines) + '\n', text=True,
                       capture_output=True)
    if p.returncode != 0:
        return f'{name}: zvx_wr exit {p.returncode}\n{p.stdout}{p.stderr}'
    chan = None
    for line in p.stdout.splitlines():
        if line.startswith('channel '):
            chan = line.split()[1]
    out = os.path.join(work, name + '.bytes')
    q = subprocess.run([PROBE, 'cat', zvx, chan, out], text=True, capture_output=True)
    if q.returncode != 0 or 'end code 0x0' not in q.stdout:
        return f'{name}: zvx_probe cat failed\n{q.stdout}{q.stderr}'
    r = subprocess.run([RECORDS, out], text=True, capture_output=True)
    got = r.stdout.splitlines()
    if 'mark' in got:
        got = got[:len(got) - got[::-1].index('mark') - 1]
    got = [g for g in got if g != 'end']
    if got != want:
        for k, (g, w) in enumerate(zip(got, want)):
            if g != w:
                return f'{name}: record {k}: got {g!r}, want {w!r}'
        return f'{name}: got {len(got)} records, want {len(want)}: {got[len(want):][:3]} / {want[len(got):][:3]}'
    return None


def main():
    work = tempfile.mkdtemp(prefix='zvxwr.')
    failures = []
    try:
        for design, text in (('tb', TESTBENCH), ('many', MANY)):
            d = os.path.join(work, design)
            os.mkdir(d)
            with open(os.path.join(d, 'tb.v'), 'w') as f:
                f.write(text)
            subprocess.run(['iverilog', '-o', 'sim', 'tb.v'], cwd=d, check=True)
            subprocess.run(['vvp', '-n', 'sim'], cwd=d, check=True, capture_output=True)
            vcd = os.path.join(d, 'dump.vcd')
            for flags, flush in ((0, 0), (1, 0), (7, 0), (1, 5), (0, 97)):
                err = run_case(d, f'{design}_{flags}_{flush}', vcd, flags, flush)
                if err:
                    failures.append(err)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print('FAIL:', f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
