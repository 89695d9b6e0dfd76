#!/usr/bin/env python3
"""Compares vlcalc's text forms, strengths, array queries, bit counts and string values
with iverilog (-g2012): %b %o %h %d %0d %s of random values of widths 1-130; %v of nets
driven at supply, strong, pull and weak levels, with x and bufif1 ranges; $left $right
$low $high $increment $size on fixed arrays and the value queries on dynamic arrays
($increment and dimension arguments on dynamic arrays are left out: iverilog 11 answers
them wrongly); $dimensions, $unpacked_dimensions, $clog2, $countbits; string
concatenation, replication and comparison.

Usage: compare_iverilog_text.py VLCALC IVERILOG VVP [SEED]
Decimal texts are compared without their padding (iverilog pads some fields differently)."""
import os
import random
import subprocess
import sys
import tempfile

WIDTHS = [1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 70, 96, 100, 127, 128, 129, 130]


def digits(rng, width, unknown):
    mode = rng.random()
    out = []
    for _ in range(width):
        r = rng.random()
        if unknown and mode < 0.15:
            out.append(rng.choice('xz'))  # mostly unknown
        elif unknown and mode < 0.4 and r < 0.1:
            out.append(rng.choice('xz'))
        else:
            out.append(rng.choice('01'))
    if unknown and mode > 0.9:
        return 'x' * width if rng.random() < 0.5 else 'z' * width
    return ''.join(out)


def text_cases(rng, count):
    cases = []
    for _ in range(count):
        w = rng.choice(WIDTHS)
        conv = rng.choice(['b', 'o', 'h', 'd', '0d', 's'])
        signed = conv in ('d', '0d') and rng.random() < 0.5
        known_only = conv in ('s',)
        if conv == 's':
            w = 8 * rng.randint(1, 12)
            text = ''.join(format(rng.choice([0] + list(range(32, 127))), '08b') for _ in range(w // 8))
        else:
            text = digits(rng, w, not known_only)
        var = 't%s%d' % ('s' if signed else 'u', w)
        arg = '%s%d:%s' % ('s' if signed else 'u', w, text)
        if conv == '0d':
            vl = 'text d %s 0' % arg
        elif conv == 's':
            vl = 'text a %s' % arg
        else:
            vl = 'text %s %s' % (conv, arg)
        sv = "%s = %d'b%s; $display(\"[%%%s]\", %s);" % (var, w, text, conv, var)
        cases.append((vl, sv, 'num' if conv in ('d', '0d') else 'exact'))
    return cases


LEVELS = {'supply': 7, 'strong': 6, 'pull': 5, 'weak': 3}


def strength_cases(rng, count, decls):
    cases = []
    for i in range(count):
        level = rng.choice(list(LEVELS))
        value = rng.choice('01xz')
        name = 'sn%d' % i
        decls.append("wire %s; assign (%s0, %s1) %s = 1'b%s;" % (name, level, level, name, value))
        lv = LEVELS[level]
        code = {'0': 0, '1': 1, 'z': 2, 'x': 3}[value]
        byte = 0x02 if value == 'z' else (lv << 5) | (lv << 2) | code
        cases.append(('strength %02x' % byte, '$display("[%%v]", %s);' % name, 'exact'))
    # bufif1 with an unknown enable: a range between the driven level and high impedance.
    for i, d in enumerate('01'):
        name = 'bf%d' % i
        decls.append("reg %sd, %se; wire %s; bufif1 (%s, %sd, %se);" % (name, name, name, name, name, name))
        byte = 0x1B if d == '1' else 0xC3
        cases.append(('strength %02x' % byte,
                      "%sd = 1'b%s; %se = 1'bx; #1 $display(\"[%%v]\", %s);" % (name, d, name, name),
                      'exact'))
    # Strong vectors through the net's strength array.
    for i in range(count // 2):
        w = rng.choice([1, 2, 3, 4, 8, 13])
        text = digits(rng, w, True)
        name = 'vn%d' % i
        decls.append("wire [%d:0] %s; assign %s = %d'b%s;" % (w - 1, name, name, w, text))
        cases.append(('strengths %d u%d:%s' % (w, w, text), '$display("[%%v]", %s);' % name, 'vector'))
    return cases


def query_cases(rng, count, decls):
    cases = []
    names = ['$left', '$right', '$low', '$high', '$increment', '$size']
    for i in range(count):
        pl, pr = rng.randint(-4, 12), rng.randint(-4, 12)
        ul, ur = rng.randint(-6, 20), rng.randint(-6, 20)
        if abs(ul - ur) > 16:
            ur = ul + rng.randint(-8, 8)
        name = 'qa%d' % i
        decls.append('logic [%d:%d] %s [%d:%d];' % (pl, pr, name, ul, ur))
        typ = 'u[%d:%d]@%d:%d' % (pl, pr, ul, ur)
        for dim in (1, 2):
            for code, fn in enumerate(names):
                cases.append(('query %d %d %s' % (code, dim, typ),
                              '$display("%%0d", %s(%s, %d));' % (fn, name, dim), 'exact'))
        cases.append(('dims %s' % typ, '$display("%%0d", $dimensions(%s));' % name, 'exact'))
        cases.append(('udims %s' % typ, '$display("%%0d", $unpacked_dimensions(%s));' % name, 'exact'))
    for i in range(count // 2):
        n = rng.randint(0, 9)
        name = 'qd%d' % i
        decls.append('int %s[];' % name)
        for code in (0, 1, 2, 3, 5):
            cases.append(('query %d 1 bs32@d#%d' % (code, n),
                          '%s = new[%d]; $display("%%0d", %s(%s));' % (name, n, names[code], name), 'exact'))
    return cases


def bit_cases(rng, count):
    cases = []
    for _ in range(count):
        w = rng.choice(WIDTHS)
        text = digits(rng, w, False)
        var = 'tu%d' % w
        cases.append(('clog2 u%d:%s' % (w, text),
                      "%s = %d'b%s; $display(\"%%0d\", $clog2(%s));" % (var, w, text, var), 'exact'))
    for _ in range(count):
        w = rng.choice(WIDTHS)
        text = digits(rng, w, True)
        var = 'tu%d' % w
        cases.append(('countbits u%d:%s' % (w, text),
                      "%s = %d'b%s; $display(\"%%0d %%0d %%0d %%0d 1\", $countbits(%s, 1'b1), "
                      "$countbits(%s, 1'b0), $countbits(%s, 1'bx), $countbits(%s, 1'bz));"
                      % (var, w, text, var, var, var, var), 'exact'))
    return cases


def word(rng):
    return ''.join(rng.choice('abcdefgXYZ09') for _ in range(rng.randint(0, 6)))


def string_cases(rng, count):
    cases = []
    for _ in range(count):
        parts = [word(rng) for _ in range(rng.randint(1, 4))]
        # An empty literal is left out: iverilog 11 reads "" as one NUL character.
        kinds = [rng.choice(['str', 'lit']) if p else 'str' for p in parts]
        vl = 'svcat buf: ' + ' '.join('%s:%s' % (k, p) for k, p in zip(kinds, parts))
        sv_parts = []
        setup = ''
        for j, (k, p) in enumerate(zip(kinds, parts)):
            if k == 'str':
                setup += 'sa%d = "%s"; ' % (j, p)
                sv_parts.append('sa%d' % j)
            else:
                sv_parts.append('"%s"' % p)
        sv = '%sst = {%s}; $display("[%%s]", st);' % (setup, ', '.join(sv_parts))
        cases.append((vl, sv, 'first'))
    for _ in range(count):
        p = word(rng)
        n = rng.randint(1, 6)
        vl = 'svrep buf: %d str:%s' % (n, p)
        sv = 'sa0 = "%s"; st = {%d{sa0}}; $display("[%%s] %%0d", st, st.len());' % (p, n)
        cases.append((vl, sv, 'exact'))
    for _ in range(count):
        a, b = word(rng), word(rng)
        if rng.random() < 0.2:
            b = a
        elif rng.random() < 0.3:
            b = a + word(rng)
        vl = 'svcmp str:%s str:%s' % (a, b)
        sv = ('sa0 = "%s"; sa1 = "%s"; $display("%%0d", sa0 < sa1 ? -1 : sa0 > sa1 ? 1 : 0);'
              % (a, b))
        cases.append((vl, sv, 'exact'))
    return cases


def normal(kind, text):
    if kind == 'num':
        return text.replace(' ', '')
    if kind == 'first':
        return text.split(' ')[0] if text.startswith('[') and '] ' in text else text
    if kind == 'vector':
        inner = text.strip('[]').replace('_', ' ').split()
        return ' '.join(inner)
    return text


def main():
    vlcalc, iverilog, vvp = sys.argv[1:4]
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 20261217
    rng = random.Random(seed)
    decls = []
    cases = text_cases(rng, 3000)
    cases += strength_cases(rng, 80, decls)
    cases += query_cases(rng, 60, decls)
    cases += bit_cases(rng, 400)
    cases += string_cases(rng, 300)

    lines = ['module top;', 'string sa0, sa1, sa2, sa3, st;']
    for w in sorted(set(WIDTHS + [8 * k for k in range(1, 13)])):
        lines.append('reg [%d:0] tu%d; reg signed [%d:0] ts%d;' % (w - 1, w, w - 1, w))
    lines.extend(sorted(set(decls), key=decls.index))
    lines.append('initial begin')
    lines.append('  #1;')
    for vl, sv, kind in cases:
        lines.append('  ' + sv)
    lines.append('end')
    lines.append('endmodule')
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, 'text_cases.sv')
        exe = os.path.join(tmp, 'text_cases.vvp')
        with open(src, 'w') as f:
            f.write('\n'.join(lines) + '\n')
        comp = subprocess.run([iverilog, '-g2012', '-o', exe, src], capture_output=True, text=True)
        if comp.returncode != 0:
            print(comp.stdout, comp.stderr)
            return 1
        sim = subprocess.run([vvp, '-n', exe], capture_output=True, text=True, timeout=300)
        ref = [l for l in sim.stdout.split('\n') if l and not l.startswith('VCD')]
    run = subprocess.run([vlcalc], input='\n'.join(c[0] for c in cases) + '\n', capture_output=True,
                         text=True, timeout=300)
    got = run.stdout.split('\n')[:-1]
    if len(ref) != len(cases) or len(got) != len(cases):
        print('line counts: cases %d, iverilog %d, vlcalc %d' % (len(cases), len(ref), len(got)))
        return 1
    bad = 0
    for (vl, sv, kind), r, g in zip(cases, ref, got):
        if normal(kind, r) != normal(kind, g):
            bad += 1
            if bad <= int(os.environ.get('SHOW_MISMATCHES', '20')):
                print('MISMATCH %s\n  iverilog (%s): %s\n  vlcalc: %s' % (vl, sv, r, g))
    print('%d cases, %d mismatches' % (len(cases), bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
