#!/usr/bin/env python3
"""End to end: the hierarchy of a VCD that iverilog writes (modules, tasks, functions,
named blocks and forks) is declared through the writer calls with the logger on (zvx_wr
... toc); the file is read back through the container loader (zvx_tocread) and must show
the same tree: every scope that holds a variable (somewhere below it) as a region of its
kind, objects before child regions, children in declaration order, and every variable
with the archive numbers the writer gave it. Scopes without variables are not written.

usage: zvx_logger_vcd_e2e.py ZVX_WR ZVX_TOCREAD
"""
import os
import shutil
import subprocess
import sys
import tempfile

WR, TOCREAD = sys.argv[1:3]

DESIGN = r"""
`timescale 1ns/1ns
module leaf(input wire a, output reg q);
  always @(a) begin : blk
    reg t;
    t = a; q = t;
  end
endmodule
module tb;
  reg clk; wire q1, q2; reg [3:0] cnt; real r; event ev; wire [2:0] bus;
  assign bus = cnt[2:0];
  leaf u1(.a(clk), .q(q1));
  leaf u2(.a(cnt[0]), .q(q2));
  task bump; input [3:0] d; reg [3:0] tmp; begin tmp = d + 1; cnt = tmp; end endtask
  function [3:0] inc; input [3:0] x; inc = x + 1; endfunction
  initial begin : main
    integer k;
    $dumpfile("dump.vcd"); $dumpvars(0, tb);
    clk = 0; cnt = 0; r = 0.5;
    for (k = 0; k < 4; k = k + 1) begin #5 clk = ~clk; bump(inc(cnt)); -> ev; end
    fork : par
      #1 clk = 0;
    join
    #5 $finish;
  end
endmodule
"""

# Writer region kind for each VCD scope type, and the region type byte the file carries.
SCOPE_KIND = {'module': (20, 6), 'task': (504, 7), 'function': (506, 8), 'begin': (560, 10),
              'fork': (564, 9)}


class Scope:
    def __init__(self, name, vcd_type):
        self.name = name
        self.vcd_type = vcd_type
        self.vars = []       # (kind, name, width, left, right)
        self.children = []

    def has_vars(self):
        return bool(self.vars) or any(c.has_vars() for c in self.children)


def parse_scopes(path):
    tokens = open(path).read().split()
    root = Scope('/', 'root')
    stack = [root]
    i = 0
    while i < len(tokens):
        tok = tokens[i]
        if tok == '$scope':
            s = Scope(tokens[i + 2], tokens[i + 1])
            stack[-1].children.append(s)
            stack.append(s)
            i = tokens.index('$end', i) + 1
        elif tok == '$upscope':
            stack.pop()
            i = tokens.index('$end', i) + 1
        elif tok == '$var':
            j = tokens.index('$end', i)
            kind, width, name = tokens[i + 1], int(tokens[i + 2]), tokens[i + 4]
            rng = ''.join(tokens[i + 5:j])
            left, right = width - 1, 0
            if rng.startswith('[') and ':' in rng:
                left, right = (int(x) for x in rng[1:-1].split(':'))
            stack[-1].vars.append((kind, name, width, left, right))
            i = j + 1
        elif tok == '$enddefinitions':
            break
        else:
            i += 1
    return root


def commands(scope, lines):
    """zvx_wr commands: a scope's variables first, then its child scopes."""
    for kind, name, width, left, right in scope.vars:
        if kind in ('reg', 'integer'):
            lines.append(f'reg {name} {left} {right}' + (' signed' if kind == 'integer' else ''))
        elif kind == 'wire':
            lines.append(f'net {name} {left} {right}')
        elif kind == 'real':
            lines.append(f'real {name}')
        elif kind == 'event':
            lines.append(f'event {name}')
    for c in scope.children:
        lines.append(f'scope {SCOPE_KIND[c.vcd_type][0]} {c.name}')
        commands(c, lines)
        lines.append('up')


def expected(scope, symbols, depth, out):
    """The tree zvx_tocread must print, as (depth, what, name, detail) rows."""
    if not scope.has_vars():
        return
    kind = 11 if scope.vcd_type == 'root' else SCOPE_KIND[scope.vcd_type][1]
    out.append((depth, 'region', scope.name, kind))
    for kind_, name, width, left, right in scope.vars:
        an, slots = symbols.pop(0)
        if kind_ == 'wire':
            ans = tuple(reversed(range(an, an + slots)))
        else:
            ans = (an,)
        out.append((depth + 1, 'object', name, ans))
    for c in scope.children:
        expected(c, symbols, depth + 1, out)
    out.append((depth, 'end', '', None))


def parse_tocread(text):
    rows = []
    for line in text.splitlines():
        if line.startswith('types '):
            break
        depth = (len(line) - len(line.lstrip(' '))) // 2
        t = line.split()
        if t[0] == 'region':
            rows.append((depth, 'region', t[1], int(t[t.index('kind') + 1])))
        elif t[0] == 'end':
            rows.append((depth, 'end', '', None))
        elif t[0] in ('var', 'event'):
            rows.append((depth, 'object', t[5], (int(t[4]),)))
        elif t[0] == 'net':
            i = t.index('ans')
            rows.append((depth, 'object', t[1], tuple(int(x) for x in t[i + 1:])))
        elif t[0] == 'signal':
            n, an = t[t.index('ans') + 1].split('x')
            rows.append((depth, 'object', t[1], (int(an),)))
        else:
            rows.append((depth, 'unknown', line.strip(), None))
    return rows


def main():
    work = tempfile.mkdtemp(prefix='zvxlogvcd.')
    try:
        with open(os.path.join(work, 'tb.v'), 'w') as f:
            f.write(DESIGN)
        subprocess.run(['iverilog', '-o', 'sim', 'tb.v'], cwd=work, check=True)
        subprocess.run(['vvp', '-n', 'sim'], cwd=work, check=True, capture_output=True)
        root = parse_scopes(os.path.join(work, 'dump.vcd'))
        lines = []
        commands(root, lines)
        lines += ['time 0', 'close 0']
        zvx = os.path.join(work, 'tb.zvx')
        p = subprocess.run([WR, zvx, '6', '1', 'toc'], input='\n'.join(lines) + '\n', text=True,
                           capture_output=True)
        if p.returncode != 0:
            print(f'FAIL: zvx_wr exit {p.returncode}\n{p.stdout}{p.stderr}')
            return 1
        symbols = [(int(l.split()[6]), int(l.split()[8])) for l in p.stdout.splitlines()
                   if l.startswith('symbol ')]
        want = []
        expected(root, symbols, 0, want)
        q = subprocess.run([TOCREAD, zvx], text=True, capture_output=True)
        if q.returncode != 0:
            print(f'FAIL: the file does not open\n{q.stdout}{q.stderr}')
            return 1
        got = parse_tocread(q.stdout)
        if got != want:
            for k, (g, w) in enumerate(zip(got, want)):
                if g != w:
                    print(f'FAIL: row {k}: got {g}, want {w}')
                    break
            else:
                print(f'FAIL: got {len(got)} rows, want {len(want)}')
            print(q.stdout)
            return 1
        # The design really has every kind of scope, and the empty fork is left out.
        kinds = {r[3] for r in got if r[1] == 'region'}
        if not {6, 7, 8, 10}.issubset(kinds) or any(r[2] == 'par' for r in got):
            print(f'FAIL: region kinds {sorted(kinds)}')
            return 1
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == '__main__':
    sys.exit(main())
