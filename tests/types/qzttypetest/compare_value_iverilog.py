#!/usr/bin/env python3
"""Compares the value-text formatter and parser (typetest::format, typetest::parse) with
iverilog (-g2012).

Formatting: random four-state (reg) and two-state (bit) vectors of widths 1-130, signed
and unsigned, printed in radix 2, 8 and 16 against %b %o %h, radix 10 (signed whatever
the declaration) against %0d of a signed variable and radix 110 against %0d of an
unsigned one.

Parsing: sized literals whose size equals the type's width and unsized literals, in
binary, octal, hex and decimal, with x, z, ? and _ digits, read into a vector of the
width and printed by iverilog with %b after the assignment. A sized literal whose size
differs from the width is left out on purpose: the parser gives the type's width.

Usage: compare_value_iverilog.py TCLSH QZTTYPETEST_LIB IVERILOG VVP [SEED]
(a fixed seed by default; give another to draw other values)"""
import os
import random
import subprocess
import sys
import tempfile


from tclsh_env import tclsh_env

WIDTHS = [1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 63, 64, 65, 70, 96, 100, 127, 128, 129, 130]
RADIXES = {2: '%b', 8: '%o', 16: '%h', 10: '%0d', 110: '%0d'}


def digits(rng, width, four_state):
    """Random binary digits, most significant first."""
    mode = rng.random()
    if four_state and mode > 0.92:
        return rng.choice('xz') * width
    out = []
    for _ in range(width):
        if four_state and (mode < 0.1 or (mode < 0.4 and rng.random() < 0.1)):
            out.append(rng.choice('xz'))
        else:
            out.append(rng.choice('01'))
    return ''.join(out)


def type_list(width, four_state, signed):
    """The Tcl list form of a Verilog vector type."""
    words = (width + 31) // 32
    flags = 0x40009 | (2 if signed else 0)
    if four_state:
        return '{10 %d %d 0 %d}' % (8 * words, width - 1, flags)
    return '{12 %d %d 0 %d}' % (4 * words, width - 1, flags | 0x20)


def value_hex(text, four_state):
    """Bytes of a vector value in memory: per 32-bit word the value word and, four-state,
    the unknown word, each lowest byte first."""
    width = len(text)
    words = (width + 31) // 32
    out = []
    for w in range(words):
        val = unk = 0
        for b in range(32):
            i = w * 32 + b
            if i >= width:
                break
            d = text[width - 1 - i]
            if d in '1x':
                val |= 1 << b
            if d in 'xz':
                unk |= 1 << b
        out.append(val.to_bytes(4, 'little').hex())
        if four_state:
            out.append(unk.to_bytes(4, 'little').hex())
    return ''.join(out)


def hex_to_digits(hexed, width, four_state):
    """Inverse of value_hex: binary digits, most significant first."""
    raw = bytes.fromhex(hexed)
    step = 8 if four_state else 4
    out = []
    for i in range(width - 1, -1, -1):
        w, b = divmod(i, 32)
        val = int.from_bytes(raw[w * step:w * step + 4], 'little') >> b & 1
        unk = int.from_bytes(raw[w * step + 4:w * step + 8], 'little') >> b & 1 if four_state else 0
        out.append('01zx'[val | unk << 1])
    return ''.join(out)


def literal(rng, width, four_state):
    """A random Verilog literal for a vector of the width."""
    base = rng.choice('bohd')
    sized = rng.random() < 0.6
    if base == 'd':
        if four_state and rng.random() < 0.15:
            body = rng.choice('xz?')
        else:
            limit = min(width, 32) if not sized else width
            body = str(rng.randrange(1 << limit))
            if len(body) > 3 and rng.random() < 0.3:
                body = body[:2] + '_' + body[2:]
    else:
        per = {'b': 1, 'o': 3, 'h': 4}[base]
        count = (width + per - 1) // per if sized else rng.randint(1, max(1, min(width, 32) // per))
        alphabet = {'b': '01', 'o': '01234567', 'h': '0123456789abcdefABCDEF'}[base]
        chars = []
        for _ in range(count):
            if four_state and rng.random() < 0.12:
                chars.append(rng.choice('xzXZ?'))
            else:
                chars.append(rng.choice(alphabet))
        if sized and per > 1 and width % per:
            # The top digit may only carry the bits the width has.
            top = (1 << (width % per)) - 1
            if chars[0] not in 'xzXZ?':
                chars[0] = format(int(chars[0], 16) & top, 'x')
        body = ''.join(chars)
        if len(body) > 2 and rng.random() < 0.3:
            cut = rng.randint(1, len(body) - 1)
            body = body[:cut] + '_' + body[cut:]
    return ("%d'%s%s" % (width, base, body)) if sized else ("'%s%s" % (base, body))


def main():
    tclsh, lib, iverilog, vvp = sys.argv[1:5]
    seed = int(sys.argv[5]) if len(sys.argv) > 5 else 20261217
    rng = random.Random(seed)
    cases = []  # (tcl command, verilog statement, what)
    decls = {}
    for n in range(700):
        w = rng.choice(WIDTHS)
        four = rng.random() < 0.7
        radix = rng.choice(list(RADIXES))
        signed = radix == 10 or (radix != 110 and rng.random() < 0.5)
        text = digits(rng, w, four)
        var = '%s%s%d' % ('r' if four else 'b', 's' if signed else 'u', w)
        decls[var] = '%s %s[%d:0] %s;' % ('reg' if four else 'bit', 'signed ' if signed else '', w - 1, var)
        tcl = 'typetest::format %s %s %d' % (type_list(w, four, signed), value_hex(text, four), radix)
        sv = '%s = %d\'b%s; $display("[%s]", %s);' % (var, w, text, RADIXES[radix], var)
        cases.append((tcl, sv, 'format %s %d-bit %s radix %d' % ('reg' if four else 'bit', w, text, radix)))
    for n in range(500):
        w = rng.choice(WIDTHS)
        four = rng.random() < 0.8
        lit = literal(rng, w, four)
        var = '%su%d' % ('r' if four else 'b', w)
        decls[var] = '%s [%d:0] %s;' % ('reg' if four else 'bit', w - 1, var)
        tcl = ('if {[catch {typetest::parse %s %s} r]} {puts "\\[ERR\\]"} '
               'else {puts "\\[[hexdigits $r %d %d]\\]"}' % (type_list(w, four, False), lit, w, int(four)))
        sv = '%s = %s; $display("[%%b]", %s);' % (var, lit, var)
        cases.append((tcl, sv, 'parse %s into %s %d bits' % (lit, 'reg' if four else 'bit', w)))

    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, 't.sv')
        with open(src, 'w') as f:
            f.write('module t;\n')
            for d in decls.values():
                f.write('  %s\n' % d)
            f.write('  initial begin\n')
            for _, sv, _ in cases:
                f.write('    %s\n' % sv)
            f.write('  end\nendmodule\n')
        exe = os.path.join(tmp, 't.vvp')
        subprocess.run([iverilog, '-g2012', '-o', exe, src], check=True)
        want = subprocess.run([vvp, '-n', exe], check=True, capture_output=True, text=True).stdout
        want = [l for l in want.splitlines() if l.startswith('[')]

        script = os.path.join(tmp, 't.tcl')
        with open(script, 'w') as f:
            f.write('load {%s}\n' % lib)
            # Bytes of a parsed value back to binary digits (the layout of value_hex).
            f.write('proc hexdigits {h w four} {\n'
                    '  set step [expr {$four ? 16 : 8}]\n'
                    '  set out ""\n'
                    '  for {set i [expr {$w - 1}]} {$i >= 0} {incr i -1} {\n'
                    '    set wd [expr {$i / 32}]; set b [expr {$i % 32}]\n'
                    '    set v [word $h [expr {$wd * $step}]]\n'
                    '    set u [expr {$four ? [word $h [expr {$wd * $step + 8}]] : 0}]\n'
                    '    append out [string index 01zx [expr {(($v >> $b) & 1) | ((($u >> $b) & 1) << 1)}]]\n'
                    '  }\n'
                    '  return $out\n'
                    '}\n'
                    'proc word {h at} {\n'
                    '  scan [string range $h $at [expr {$at + 7}]] %2x%2x%2x%2x a b c d\n'
                    '  return [expr {$a | ($b << 8) | ($c << 16) | ($d << 24)}]\n'
                    '}\n')
            for tcl, _, _ in cases:
                if tcl.startswith('typetest::format'):
                    f.write('puts "\\[[%s]\\]"\n' % tcl)
                else:
                    f.write(tcl + '\n')
        got = subprocess.run([tclsh, script], check=True, capture_output=True, text=True, env=tclsh_env()).stdout.splitlines()

    if len(got) != len(cases) or len(want) != len(cases):
        print('seed %d: %d cases, %d lines from tclsh, %d from iverilog' % (seed, len(cases), len(got), len(want)))
        return 1
    bad = 0
    for (tcl, sv, what), g, w in zip(cases, got, want):
        if g != w:
            bad += 1
            if bad <= 20:
                print('MISMATCH %s\n  ours:     %s\n  iverilog: %s\n  tcl: %s\n  sv:  %s' % (what, g, w, tcl, sv))
    print('seed %d: %d cases, %d mismatches' % (seed, len(cases), bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
