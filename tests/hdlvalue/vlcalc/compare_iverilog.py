#!/usr/bin/env python3
"""Compares vlcalc with iverilog (-g2012) on random sized literals of every base,
real-to-vector assignments, selects over ascending, descending and negative ranges, and
the operators (logic, comparisons, shifts, replication, + - * / % **).

Usage: compare_iverilog.py VLCALC IVERILOG VVP [SEED]
Rows that select out of range from a two-state (bit) vector are compared with x and z
read as 0: iverilog 11 leaves x there, where SystemVerilog reads 0."""
import os
import random
import subprocess
import sys
import tempfile


def digits_for(rng, base, count, unknown):
    alphabet = {2: '01', 8: '01234567', 16: '0123456789abcdefABCDEF'}[base]
    out = []
    for _ in range(count):
        r = rng.random()
        if unknown and r < 0.08:
            out.append(rng.choice('xXzZ?'))
        elif r < 0.12:
            out.append('_' if out else alphabet[1])
        else:
            out.append(rng.choice(alphabet))
    return ''.join(out)


def literal_cases(rng, count):
    cases = []
    for _ in range(count):
        width = rng.choice([1, 3, 4, 7, 8, 16, 31, 32, 33, 40, 63, 64, 65, 72, 100, 130])
        base = rng.choice([2, 8, 10, 16])
        letter = {2: 'b', 8: 'o', 10: 'd', 16: 'h'}[base]
        if base == 10:
            if rng.random() < 0.1:
                text = rng.choice(['x', 'z', 'X', 'Z', '?'])
            else:
                text = str(rng.getrandbits(rng.choice([3, 16, 31, 32, 33, 64, 70, 140])))
        else:
            per = {2: 1, 8: 3, 16: 4}[base]
            n = rng.randint(1, (width + per - 1) // per + 2)
            text = digits_for(rng, base, n, True)
            if text[0] == '_':
                text = '0' + text[1:]
        if width > 32 and base == 10 and text in ('x', 'z', 'X', 'Z', '?'):
            pass
        vl = 'make u%d %d %s' % (width, base, text)
        sv = "v%d = %d'%s%s;" % (width, width, letter, text)
        cases.append((vl, sv, 'v%d' % width, width, False))
    return cases


def real_text(rng):
    kind = rng.random()
    if kind < 0.3:
        v = rng.randint(-1000, 1000) + rng.choice([0.0, 0.5, 0.25, 0.75, 0.4999, 0.5001])
    elif kind < 0.6:
        v = rng.uniform(-1e12, 1e12)
    elif kind < 0.8:
        v = rng.uniform(-1, 1) * 2.0 ** rng.randint(30, 120)
    else:
        v = float(rng.choice([0.5, -0.5, 1.5, -1.5, 2.5, -2.5, 3.5, -3.5, 0.0, 4294967295.5,
                              -4294967296.5, 2.0 ** 63, -2.0 ** 63, 2.0 ** 64 + 4096]))
    return repr(v)


def real_cases(rng, count):
    cases = []
    for _ in range(count):
        width = rng.choice([4, 8, 16, 31, 32, 33, 40, 64, 65, 100])
        signed = rng.random() < 0.5
        text = real_text(rng)
        name = 'r%s%d' % ('s' if signed else 'u', width)
        vl = 'from_real %s%d r:%s' % ('s' if signed else 'u', width, text)
        sv = '%s = %s;' % (name, text)
        cases.append((vl, sv, name, width, False))
    for special, bits in (('nan', "64'h7FF8000000000001"), ('inf', "64'h7FF0000000000000"),
                          ('-inf', "64'hFFF0000000000000")):
        cases.append(('from_real u8 r:%s' % special, 'ru8 = $bitstoreal(%s);' % bits, 'ru8', 8, False))
    return cases


def value_digits(rng, width, two_state):
    pool = '01' if two_state else '0000011111xz'
    return ''.join(rng.choice(pool) for _ in range(width))


def select_cases(rng, count):
    cases = []
    decls = {}
    for _ in range(count):
        two_state = rng.random() < 0.3
        left = rng.randint(-20, 40)
        span = rng.randint(1, 40)
        right = left - span + 1 if rng.random() < 0.6 else left + span - 1
        width = abs(left - right) + 1
        kind = 'bit' if two_state else 'logic'
        name = '%s_%s_%s' % (kind, str(left).replace('-', 'm'), str(right).replace('-', 'm'))
        decls[name] = '%s [%d:%d] %s;' % (kind, left, right, name)
        digits = value_digits(rng, width, two_state)
        lo, hi = min(left, right), max(left, right)
        index = rng.randint(lo - 6, hi + 6)
        prefix = 'b' if two_state else ''
        obj = '%su[%d:%d]:%s' % (prefix, left, right, digits)
        setv = "%s = %d'b%s; idx = %d;" % (name, width, digits, index)
        what = rng.random()
        if what < 0.3:
            vl = 'bitsel %su1 %s %d' % (prefix, obj, index)
            expr, rw = '%s[idx]' % name, 1
        else:
            w = rng.randint(1, min(width + 4, 40))
            op = '+:' if what < 0.65 else '-:'
            vl = '%s %su%d %s %d' % (op, prefix, w, obj, index)
            expr, rw = '%s[idx %s %d]' % (name, op, w), w
        out_of_range = two_state
        cases.append((vl, setv, expr, rw, out_of_range))
    # An index with unknown bits.
    decls['logic_7_0'] = 'logic [7:0] logic_7_0;'
    cases.append(("bitsel u1 u[7:0]:10100110 u4:0x01", "logic_7_0 = 8'b10100110; idxu = 4'b0x01;",
                  'logic_7_0[idxu]', 1, False))
    cases.append(("+: u4 u[7:0]:10100110 u4:0z01", "logic_7_0 = 8'b10100110; idxu = 4'b0z01;",
                  'logic_7_0[idxu +: 4]', 4, False))
    return cases, decls


OP_WIDTHS = [1, 2, 5, 8, 16, 31, 32, 33, 40, 63, 64, 65, 72, 100, 128]
# Division and power also above 128 bits, where the bitwise long division takes over.
WIDE_WIDTHS = [129, 160, 200, 256]


def operand(rng, width, two_state):
    if two_state or rng.random() < 0.6:
        return ''.join(rng.choice('01') for _ in range(width))
    return ''.join(rng.choice('00000111110xz' if rng.random() < 0.5 else '01xz') for _ in range(width))


def operator_cases(rng, count):
    """Bitwise, reduction, logical and comparison operators; operands mostly known."""
    cases = []
    binary = ['&', '~&', '|', '~|', '^', '~^']
    compares = ['==', '!=', '===', '!==', '==?', '!=?', '<', '<=', '>', '>=']
    reductions = ['&', '~&', '|', '~|', '^', '~^']
    for _ in range(count):
        width = rng.choice(OP_WIDTHS)
        two_state = rng.random() < 0.3
        signed = rng.random() < 0.4
        vtype = ('b' if two_state else '') + ('s' if signed else 'u') + str(width)
        prefix = ('b' if two_state else 'l') + ('s' if signed else 'u')
        xa, xb = '%sa%d' % (prefix, width), '%sb%d' % (prefix, width)
        x, y = operand(rng, width, two_state), operand(rng, width, two_state)
        if rng.random() < 0.15:
            y = x
        setv = "%s = %d'b%s; %s = %d'b%s;" % (xa, width, x, xb, width, y)
        kind = rng.random()
        if kind < 0.12:
            op = rng.choice(['+', '-', '*'])
            vl = '%s %s %s:%s %s:%s' % (op, vtype, vtype, x, vtype, y)
            expr = '%s %s %s' % (xa, op, xb)
        elif kind < 0.35:
            op = rng.choice(binary)
            if op in ('~&', '~|'):
                # Verilog has no binary ~& and ~|: write them as the complement.
                expr = '~(%s %s %s)' % (xa, op[1], xb)
            else:
                expr = '%s %s %s' % (xa, op, xb)
            vl = '%s %s %s:%s %s:%s' % (op, vtype, vtype, x, vtype, y)
        elif kind < 0.45:
            vl = '~ %s %s:%s' % (vtype, vtype, x)
            expr = '~%s' % xa
        elif kind < 0.65:
            op = rng.choice(reductions)
            vl = 'red%s u1 %s:%s' % (op, vtype, x)
            expr = '%s%s' % (op, xa)
        elif kind < 0.7:
            vl = '! u1 %s:%s' % (vtype, x)
            expr = '!%s' % xa
        else:
            op = rng.choice(compares)
            vl = '%s u1 %s:%s %s:%s' % (op, vtype, x, vtype, y)
            expr = '%s %s %s' % (xa, op, xb)
        cases.append((vl, setv, expr, 1, False))
    return cases


def division_cases(rng, count):
    """/ and %, signed and unsigned; two-state divisors are never 0 (x / 0 in two-state is
    all ones here, which SystemVerilog leaves to the tables)."""
    cases = []
    for _ in range(count):
        width = rng.choice(OP_WIDTHS + WIDE_WIDTHS)
        two_state = rng.random() < 0.35
        signed = rng.random() < 0.5
        vtype = ('b' if two_state else '') + ('s' if signed else 'u') + str(width)
        prefix = ('b' if two_state else 'l') + ('s' if signed else 'u')
        x = operand(rng, width, two_state)
        r = rng.random()
        if r < 0.3:
            # A short divisor: long division over few words, or the power-of-two path.
            dw = rng.randint(1, min(width, 40))
            y = '0' * (width - dw) + operand(rng, dw, two_state)
        elif r < 0.4:
            k = rng.randrange(width)
            y = '0' * (width - 1 - k) + '1' + '0' * k
        elif r < 0.45 and signed:
            y = '1' * width
        else:
            y = operand(rng, width, two_state)
        if r > 0.9 and not two_state:
            y = '0' * width
        if two_state and '1' not in y:
            y = y[:-1] + '1'
        if signed and rng.random() < 0.1:
            x = '1' + '0' * (width - 1)
        op = rng.choice(['/', '%'])
        xa, xb = '%sa%d' % (prefix, width), '%sb%d' % (prefix, width)
        setv = "%s = %d'b%s; %s = %d'b%s;" % (xa, width, x, xb, width, y)
        vl = '%s %s %s:%s %s:%s' % (op, vtype, vtype, x, vtype, y)
        cases.append((vl, setv, '%s %s %s' % (xa, op, xb), width, False))
    return cases


EXP_WIDTHS = [1, 3, 4, 8, 16, 31, 40, 64]


def power_cases(rng, count):
    """**: the base has the result's type, the exponent a type of its own with values
    below 2^31. Left out: what iverilog 11 gets wrong above 32 bits (0 ** -k and
    (+-1) ** -k) and its reading of an all-ones unsigned base as -1."""
    cases = []
    for _ in range(count):
        width = rng.choice(OP_WIDTHS if rng.random() < 0.85 else WIDE_WIDTHS)
        two_state = rng.random() < 0.35
        signed = rng.random() < 0.5
        vtype = ('b' if two_state else '') + ('s' if signed else 'u') + str(width)
        prefix = ('b' if two_state else 'l') + ('s' if signed else 'u')
        r = rng.random()
        if r < 0.35:
            base = rng.choice([0, 1, 2, 3, -1, -2, 5, 7, 10])
        elif r < 0.5:
            base = rng.getrandbits(min(width, 20))
        else:
            base = None
        if base is None:
            x = operand(rng, width, two_state)
        else:
            x = format(base % (1 << width), '0%db' % width)
        ew = rng.choice(EXP_WIDTHS)
        esigned = rng.random() < 0.5
        etwo = two_state or rng.random() < 0.3
        limit = min((1 << (ew - 1)) - 1 if esigned else (1 << ew) - 1, 2 * width + 6)
        e = rng.randint(-min(limit, 6) if esigned else 0, limit) if limit > 0 else 0
        if esigned and ew == 1:
            e = rng.choice([0, -1])
        xv = int(x.replace('x', '0').replace('z', '0'), 2)
        if e < 0 and 'x' not in x and 'z' not in x:
            value = xv - (1 << width) if signed and xv >> (width - 1) else xv
            if xv == (1 << width) - 1 or (width > 32 and value in (0, 1, -1)):
                e = -e if -e < 1 << (ew - 1) else 0
        ebits = format(e % (1 << ew), '0%db' % ew)
        if not etwo and rng.random() < 0.08:
            k = rng.randrange(ew)
            ebits = ebits[:k] + rng.choice('xz') + ebits[k + 1:]
        etype = ('b' if etwo else '') + ('s' if esigned else 'u') + str(ew)
        ename = 'e%s%s%d' % ('b' if etwo else 'l', 's' if esigned else 'u', ew)
        xa = '%sa%d' % (prefix, width)
        res = '%sr%d' % (prefix, width)
        setv = "%s = %d'b%s; %s = %d'b%s; %s = %s ** %s;" % (xa, width, x, ename, ew, ebits, res, xa, ename)
        vl = '** %s %s:%s %s:%s' % (vtype, vtype, x, etype, ebits)
        cases.append((vl, setv, res, width, False))
    return cases


def shift_cases(rng, count):
    """Shifts by known, unknown and huge amounts; replication by constant counts."""
    cases = []
    for _ in range(count):
        width = rng.choice(OP_WIDTHS)
        two_state = rng.random() < 0.3
        op = rng.choice(['<<', '<<<', '>>', '>>>', '{}'])
        if op == '{}':
            ew = rng.choice([1, 2, 3, 5, 8, 13])
            n = rng.randint(1, 12)
            rw = rng.choice(OP_WIDTHS)
            kind = 'bit' if two_state else 'logic'
            e = operand(rng, ew, two_state)
            prefix = 'b' if two_state else ''
            vl = '{} %su%d u32:%s %su%d:%s' % (prefix, rw, format(n, '032b'), prefix, ew, e)
            setv = "%se%d = %d'b%s; %sr%d = {%d{%se%d}};" % (kind[0], ew, ew, e, kind[0], rw, n, kind[0], ew)
            cases.append((vl, setv, '%sr%d' % (kind[0], rw), rw, False))
            continue
        signed = op == '>>>' and rng.random() < 0.7
        rw = width if signed or op == '>>>' or rng.random() < 0.6 else rng.choice([w for w in OP_WIDTHS if w >= width])
        r = rng.random()
        if r < 0.1 and not two_state:
            amount = 'u8:' + ''.join(rng.choice('01x') for _ in range(8))
            if 'x' not in amount:
                amount = 'u8:0000x000'
        elif r < 0.15:
            amount = 'u32:' + '1' * 32
        else:
            amount = 'u8:' + format(rng.randint(0, min(255, rw + 4)), '08b')
        vtype = ('b' if two_state else '') + ('s' if signed else 'u')
        prefix = ('b' if two_state else 'l') + ('s' if signed else 'u')
        x = operand(rng, width, two_state)
        vl = '%s %s%d %s%d:%s %s' % (op, vtype, rw, vtype, width, x, amount)
        aname = 'amt8' if amount.startswith('u8') else 'amt32'
        abits = amount.split(':')[1]
        setv = "%sa%d = %d'b%s; %s = %d'b%s; %sr%d = %sa%d %s %s;" % (
            prefix, width, width, x, aname, len(abits), abits, prefix, rw, prefix, width, op, aname)
        cases.append((vl, setv, '%sr%d' % (prefix, rw), rw, False))
    return cases


def main():
    vlcalc, iverilog, vvp = sys.argv[1:4]
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 20261217
    rng = random.Random(seed)
    cases = literal_cases(rng, 600) + real_cases(rng, 400)
    sel, decls = select_cases(rng, 800)
    cases += sel
    cases += operator_cases(rng, 2000)
    cases += shift_cases(rng, 1500)
    cases += division_cases(rng, 1500)
    cases += power_cases(rng, 1000)

    lines = ['module top;', 'integer idx;', 'reg [3:0] idxu;', 'reg [7:0] amt8;', 'reg [31:0] amt32;']
    for w in (1, 2, 3, 5, 8, 13):
        lines.append('logic [%d:0] le%d; bit [%d:0] be%d;' % (w - 1, w, w - 1, w))
    for w in (1, 3, 4, 7, 8, 16, 31, 32, 33, 40, 63, 64, 65, 72, 100, 130):
        lines.append('reg [%d:0] v%d;' % (w - 1, w))
    for w in (4, 8, 16, 31, 32, 33, 40, 64, 65, 100):
        lines.append('reg [%d:0] ru%d;' % (w - 1, w))
        lines.append('reg signed [%d:0] rs%d;' % (w - 1, w))
    lines.extend(decls.values())
    for w in OP_WIDTHS + WIDE_WIDTHS:
        for prefix, decl in (('lu', 'logic'), ('ls', 'logic signed'), ('bu', 'bit'), ('bs', 'bit signed')):
            lines.append('%s [%d:0] %sa%d, %sb%d, %sr%d;' % (decl, w - 1, prefix, w, prefix, w, prefix, w))
        lines.append('logic [%d:0] lr%d; bit [%d:0] br%d;' % (w - 1, w, w - 1, w))
    for w in EXP_WIDTHS:
        lines.append('logic [%d:0] elu%d; logic signed [%d:0] els%d; bit [%d:0] ebu%d; bit signed [%d:0] ebs%d;'
                     % (w - 1, w, w - 1, w, w - 1, w, w - 1, w))
    lines.append('initial begin')
    for vl, setup, expr, width, _ in cases:
        lines.append('  %s $display("%%b", %s);' % (setup, expr))
    lines.append('end')
    lines.append('endmodule')
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, 'cases.sv')
        exe = os.path.join(tmp, 'cases.vvp')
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
    for (vl, setup, expr, width, relaxed), r, g in zip(cases, ref, got):
        if relaxed:
            r = r.replace('x', '0').replace('z', '0')
        if r != g:
            bad += 1
            if bad <= 20:
                print('MISMATCH %s\n  iverilog (%s %s): %s\n  vlcalc: %s' % (vl, setup, expr, r, g))
    print('%d cases, %d mismatches' % (len(cases), bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
