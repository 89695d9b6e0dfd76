#!/usr/bin/env python3
"""Checks the VHDL literal form (typetest::vhdl) with ghdl: every literal we write for a
random value becomes a constant of a matching type in a VHDL design that ghdl analyses,
elaborates and runs; the design writes the constant's 'image, which must agree with our
literal: exactly for integers, characters and physical values, by value for reals (ghdl
writes "5.0e-1"), without regard to case for enumeration identifiers (ghdl lower-cases
them). Records and arrays are positional aggregates; their elements are compared the
same way.

Usage: compare_value_ghdl.py TCLSH QZTTYPETEST_LIB GHDL [SEED]
(a fixed seed by default; give another to draw other values)"""
import os
import random
import struct
import subprocess
import sys
import tempfile


from tclsh_env import tclsh_env

CONTROL = ('NUL SOH STX ETX EOT ENQ ACK BEL BS HT LF VT FF CR SO SI DLE DC1 DC2 DC3 DC4 NAK SYN '
           'ETB CAN EM SUB ESC FSP GSP RSP USP').split()


def char_literals():
    """The 256 literals of CHARACTER in their VHDL spelling; the Latin-1 letters above 159
    are never chosen as values and keep a plain name, so that every text stays ASCII."""
    out = list(CONTROL)
    out += ["'%s'" % chr(c) for c in range(32, 127)]
    out.append('DEL')
    out += ['C%d' % c for c in range(128, 256)]
    return out


def tcl_quote(text):
    """One Tcl list element, with every special character escaped."""
    return ''.join('\\' + ch if ch in '\\{}[]$"; ' else ch for ch in text)


INT32 = '{0 4 -2147483648 2147483647 0 1}'
COLOURS = ['RED', 'GREEN', 'BLUE', 'DARK_GREY', "'x'"]
COLOUR = '{3 1 {%s} 0 0 %d 1}' % (' '.join(tcl_quote(c) for c in COLOURS), len(COLOURS) - 1)
CHARS = char_literals()
CHARACTER = '{3 1 {%s} 0 0 255 1}' % ' '.join(tcl_quote(c) for c in CHARS)
OHMS = '{5 4 0 2147483647 1 ohm 1 kohm 1000}'
REAL = '{6 8 -1.0e308 1.0e308 1}'
RECORD = '[list 2 0 2 2 0 0 0 [list a 0 %s 0] [list b 4 %s 0]]' % (INT32, COLOUR)
INT_ARRAY = '[list 1 16 0 3 1 0 0 %s]' % INT32

VHDL_TYPES = '''
  type colour is (RED, GREEN, BLUE, DARK_GREY, 'x');
  type ohms is range 0 to 2147483647 units ohm; kohm = 1000 ohm; end units;
  type rec is record a : integer; b : colour; end record;
  type iarr is array (0 to 3) of integer;
'''


def le32(v):
    return struct.pack('<i', v).hex()


def cases(rng):
    out = []  # (tcl type, hex bytes, vhdl type, how to image, kind)
    for _ in range(150):
        v = rng.choice([rng.randint(-2**31, 2**31 - 1), rng.randint(-1000, 1000), -2**31, 2**31 - 1, 0])
        out.append((INT32, le32(v), 'integer', 'integer', 'exact'))
    for _ in range(100):
        c = rng.randrange(160)
        out.append((CHARACTER, '%02x' % c, 'character', 'character', 'nocase' if c < 32 or c >= 127 else 'exact'))
    for _ in range(60):
        c = rng.randrange(len(COLOURS))
        out.append((COLOUR, '%02x' % c, 'colour', 'colour', 'nocase'))
    for _ in range(60):
        v = rng.choice([rng.randrange(2**31), rng.randrange(5000), 0])
        out.append((OHMS, le32(v), 'ohms', 'ohms', 'exact'))
    for _ in range(100):
        x = rng.choice([rng.uniform(-1e6, 1e6), rng.uniform(-1, 1), 10.0 ** rng.randint(-300, 300) *
                        rng.uniform(1, 10) * rng.choice([1, -1]), 0.0, 0.5])
        out.append((REAL, struct.pack('<d', x).hex(), 'real', 'real', 'real'))
    for _ in range(40):
        a = rng.randint(-2**31, 2**31 - 1)
        b = rng.randrange(len(COLOURS))
        out.append((RECORD, le32(a) + '%02x000000' % b, 'rec', 'rec', 'nocase'))
    for _ in range(40):
        vals = [rng.randint(-2**31, 2**31 - 1) for _ in range(4)]
        out.append((INT_ARRAY, ''.join(le32(v) for v in vals), 'iarr', 'iarr', 'exact'))
    return out


def image_expr(kind, name):
    """VHDL expression giving the text to compare for constant `name`."""
    if kind == 'rec':
        return '"(" & integer\'image(%s.a) & ", " & colour\'image(%s.b) & ")"' % (name, name)
    if kind == 'iarr':
        return '"(" & ' + ' & ", " & '.join("integer'image(%s(%d))" % (name, i) for i in range(4)) + ' & ")"'
    return "%s'image(%s)" % (kind, name)


def same(ours, theirs, how):
    if how == 'exact':
        return ours == theirs
    if how == 'nocase':
        return ours.lower() == theirs.lower()
    try:
        a, b = float(ours), float(theirs)
    except ValueError:
        return False
    return a == b or abs(a - b) <= 1e-15 * max(abs(a), abs(b))


def main():
    tclsh, lib, ghdl = sys.argv[1:4]
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 20261217
    rng = random.Random(seed)
    todo = cases(rng)
    with tempfile.TemporaryDirectory() as tmp:
        script = os.path.join(tmp, 'lits.tcl')
        with open(script, 'w', encoding='ascii') as f:
            f.write('load {%s}\n' % lib)
            for tcl_type, hexed, _, _, _ in todo:
                f.write('puts [typetest::vhdl %s %s]\n' % (tcl_type, hexed))
        res = subprocess.run([tclsh, script], capture_output=True, env=tclsh_env())
        if res.returncode != 0:
            print(res.stderr.decode('ascii', 'replace'))
            return 1
        ours = res.stdout.decode('ascii', 'replace').split('\n')[:len(todo)]
        if len(ours) != len(todo):
            print('seed %d: %d literals for %d values' % (seed, len(ours), len(todo)))
            return 1

        src = os.path.join(tmp, 'lits.vhd')
        with open(src, 'w', encoding='ascii') as f:
            f.write('use std.textio.all;\nentity lits is end;\narchitecture a of lits is\n')
            f.write(VHDL_TYPES)
            for i, ((_, _, vtype, _, _), lit) in enumerate(zip(todo, ours)):
                f.write('  constant k%d : %s := %s;\n' % (i, vtype, lit))
            f.write('begin\n  process\n    variable l : line;\n  begin\n')
            for i, (_, _, _, kind, _) in enumerate(todo):
                f.write('    write(l, %s); writeline(output, l);\n' % image_expr(kind, 'k%d' % i))
            f.write('    wait;\n  end process;\nend;\n')
        for step in (['-a', '--std=08', src], ['-e', '--std=08', 'lits']):
            r = subprocess.run([ghdl] + step, cwd=tmp, capture_output=True, text=True, errors='replace')
            if r.returncode != 0:
                print('seed %d: ghdl %s failed:\n%s' % (seed, step[0], r.stdout + r.stderr))
                return 1
        r = subprocess.run([ghdl, '-r', '--std=08', 'lits'], cwd=tmp, capture_output=True)
        theirs = r.stdout.decode('ascii', 'replace').split('\n')[:len(todo)]
    if len(theirs) != len(todo):
        print('seed %d: ghdl printed %d lines for %d values' % (seed, len(theirs), len(todo)))
        return 1
    bad = 0
    for (tcl_type, hexed, vtype, _, how), o, t in zip(todo, ours, theirs):
        if not same(o, t, how):
            bad += 1
            if bad <= 20:
                print('MISMATCH %s %s\n  ours: %r\n  ghdl: %r' % (vtype, hexed, o, t))
    print('seed %d: %d values, %d mismatches' % (seed, len(todo), bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
