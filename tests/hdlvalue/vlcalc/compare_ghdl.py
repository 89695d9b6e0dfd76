#!/usr/bin/env python3
"""Compares vlcalc's ns and ux lines with a VHDL simulator on random calls.

Three design units are generated: std_logic_arith with std_logic_misc (the arithmetic
package's operators, conversions, shifts and reductions), numeric_std and numeric_bit (the
comparison workers through the six relations, TO_INTEGER, TO_UNSIGNED, TO_SIGNED, RESIZE,
TO_01) and std_logic_1164 with numeric_std (the UX01 operators, reductions, shifts and
rotations, and the strength strippers). Each call's result and the warnings reported
while it ran are compared, in order. A fourth unit, numeric_std of 2008, checks the
operators ("+", "-", "*", "/", rem, mod, abs, negation; new results and destination
forms), the relations, the matching relations, RESIZE, MINIMUM, MAXIMUM, STD_MATCH and
FIND_LEFTMOST/FIND_RIGHTMOST (both directions) in every operand form; there only the
values are compared.

Cases the library defines on purpose otherwise are not generated: CONV_INTEGER past a
metavalue, CONV_UNSIGNED of a negative integer above 32 elements, null operands, and the
UX01 table entries for U with X under AND and OR and U with 0, 1 or X under XOR.

Usage: compare_ghdl.py VLCALC GHDL [CASES_PER_FAMILY] [SEED]
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

LOGIC = "UX01ZWLH-"
DEFINED = "01LH"
META = "UXZW-"


def rvec(rng, n, meta_rate=0.1):
    s = ""
    for _ in range(n):
        r = rng.random()
        if r < meta_rate:
            s += rng.choice(META)
        elif r < meta_rate + 0.15:
            s += rng.choice("LH")
        else:
            s += rng.choice("01")
    return s


def rlen(rng, hi=70):
    r = rng.random()
    if r < 0.5:
        return rng.randint(1, 8)
    if r < 0.8 or hi <= 40:
        return rng.randint(9, min(40, hi))
    return rng.randint(41, hi)


def rint(rng):
    r = rng.random()
    if r < 0.4:
        return rng.randint(-20, 20)
    if r < 0.8:
        return rng.randint(-100000, 100000)
    return rng.randint(-2**31, 2**31 - 1)


def lit(kind, digits):
    return "%s'(\"%s\")" % (kind, digits)


def elit(c):
    return "std_ulogic'('%s')" % c


IMG_STD = """
  function img(v : std_ulogic_vector) return string is
    constant t : string(1 to 9) := "UX01ZWLH-";
    variable s : string(1 to v'length + 1);
    variable k : integer := 1;
  begin
    if v'length = 0 then return "null"; end if;
    for i in v'range loop s(k) := t(std_ulogic'pos(v(i)) + 1); k := k + 1; end loop;
    return s(1 to v'length);
  end;
  function img(v : std_ulogic) return string is
    constant t : string(1 to 9) := "UX01ZWLH-";
  begin
    return t(std_ulogic'pos(v) + 1 to std_ulogic'pos(v) + 1);
  end;
  function img(b : boolean) return string is
  begin
    if b then return "TRUE"; end if;
    return "FALSE";
  end;
  function img(i : integer) return string is
  begin
    return integer'image(i);
  end;
"""


class Family:
    def __init__(self, name, context, decls, std="93c", results_only=False):
        self.name = name
        self.context = context
        self.decls = decls
        self.std = std
        # The simulator's own warnings are assertions in its own form: compare values only.
        self.results_only = results_only
        self.cases = []  # (vlcalc line, VHDL expression)


def arith_family(rng, count):
    f = Family("arith", "library ieee;\nuse ieee.std_logic_1164.all;\nuse ieee.std_logic_arith.all;\n"
               "use ieee.std_logic_misc.all;\n",
               IMG_STD + """
  function img(v : unsigned) return string is begin return img(std_ulogic_vector(v)); end;
  function img(v : signed) return string is begin return img(std_ulogic_vector(v)); end;
  function img(v : std_logic_vector) return string is begin return img(std_ulogic_vector(v)); end;
""")
    kinds = {"u": "unsigned", "s": "signed"}
    for _ in range(count):
        op = rng.choice(["add", "sub", "mul", "cmp", "cmpi", "conv", "convi", "ext", "shift", "reduce", "elem",
                         "int"])
        if op in ("add", "sub"):
            k = rng.choice(["uu", "ss", "us", "su"])
            a, b = rvec(rng, rlen(rng)), rvec(rng, rlen(rng))
            res = "signed" if "s" in k else "unsigned"
            sym = "+" if op == "add" else "-"
            f.cases.append(("ns %s_%s v:%s v:%s" % (op, k, a, b),
                            "img(%s'(%s %s %s))" % (res, lit(kinds[k[0]], a), sym, lit(kinds[k[1]], b))))
        elif op == "int":
            k = rng.choice(["ui", "iu", "si", "is"])
            sym = rng.choice(["+", "-"])
            name = "add" if sym == "+" else "sub"
            v = rvec(rng, rlen(rng))
            i = rint(rng)
            vk = kinds[k[0] if k[0] != "i" else k[1]]
            vexp = lit(vk, v)
            expr = "%s %s %d" % (vexp, sym, i) if k[0] != "i" else "%d %s %s" % (i, sym, vexp)
            args = "v:%s %d" % (v, i) if k[0] != "i" else "%d v:%s" % (i, v)
            if i < 0 and k[0] == "i":
                expr = "(%d) %s %s" % (i, sym, vexp)
            elif i < 0:
                expr = "%s %s (%d)" % (vexp, sym, i)
            f.cases.append(("ns %s_%s %s" % (name, k, args), "img(%s'(%s))" % (vk, expr)))
        elif op == "elem":
            k = rng.choice(["ul", "lu", "sl", "ls"])
            sym = rng.choice(["+", "-"])
            name = "add" if sym == "+" else "sub"
            v = rvec(rng, rlen(rng))
            e = rng.choice(LOGIC) if rng.random() < 0.3 else rng.choice(DEFINED)
            vk = kinds[k[0] if k[0] != "l" else k[1]]
            expr = "%s %s %s" % (lit(vk, v), sym, elit(e)) if k[0] != "l" else "%s %s %s" % (elit(e), sym, lit(vk, v))
            args = "v:%s e:%s" % (v, e) if k[0] != "l" else "e:%s v:%s" % (e, v)
            f.cases.append(("ns %s_%s %s" % (name, k, args), "img(%s'(%s))" % (vk, expr)))
        elif op == "mul":
            k = rng.choice(["uu", "ss", "us", "su"])
            a, b = rvec(rng, rlen(rng, 40), 0.05), rvec(rng, rlen(rng, 40), 0.05)
            res = "signed" if "s" in k else "unsigned"
            f.cases.append(("ns mul_%s v:%s v:%s" % (k, a, b),
                            "img(%s'(%s * %s))" % (res, lit(kinds[k[0]], a), lit(kinds[k[1]], b))))
        elif op == "cmp":
            k = rng.choice(["uu", "ss", "us", "su"])
            rel, sym = rng.choice([("less", "<"), ("lesseq", "<="), ("greater", ">"), ("greatereq", ">="),
                                   ("equal", "="), ("unequal", "/=")])
            a, b = rvec(rng, rlen(rng), 0.05), rvec(rng, rlen(rng), 0.05)
            if rng.random() < 0.3:
                b = a if len(a) == len(b) or rng.random() < 0.5 else b
            f.cases.append(("ns %s_%s v:%s v:%s" % (rel, k, a, b),
                            "img(%s %s %s)" % (lit(kinds[k[0]], a), sym, lit(kinds[k[1]], b))))
        elif op == "cmpi":
            k = rng.choice(["ui", "si", "iu", "is"])
            rel, sym = rng.choice([("less", "<"), ("lesseq", "<="), ("greater", ">"), ("greatereq", ">="),
                                   ("equal", "="), ("unequal", "/=")])
            v, i = rvec(rng, rlen(rng, 40), 0.05), rint(rng)
            vk = kinds[k[0] if k[0] != "i" else k[1]]
            if k[0] == "i":
                line, expr = "ns %s_%s %d v:%s" % (rel, k, i, v), "(%d) %s %s" % (i, sym, lit(vk, v))
            else:
                line, expr = "ns %s_%s v:%s %d" % (rel, k, v, i), "%s %s (%d)" % (lit(vk, v), sym, i)
            f.cases.append((line, "img(%s)" % expr))
        elif op == "conv":
            k = rng.choice(["u", "s"])
            n = rng.randint(1, 31 if k == "u" else 32)
            v = rvec(rng, n, 0.0)
            fn = "conv_integer32" if k == "u" else "conv_integer"
            f.cases.append(("ns %s v:%s" % (fn, v), "img(conv_integer(%s))" % lit(kinds[k], v)))
        elif op == "convi":
            target = rng.choice(["unsigned", "signed", "slv"])
            src = rng.choice(["i", "u", "s", "l"])
            n = rlen(rng)
            vhdl_fn = {"unsigned": "conv_unsigned", "signed": "conv_signed", "slv": "conv_std_logic_vector"}[target]
            res = {"unsigned": "unsigned", "signed": "signed", "slv": "std_logic_vector"}[target]
            if src == "i":
                i = rint(rng)
                if target == "unsigned" and i < 0 and n > 32:
                    i = -i if i != -2**31 else 5
                line, arg = "ns conv_%s_i %d %d" % (target, i, n), "(%d)" % i
            elif src == "l":
                e = rng.choice(LOGIC)
                line, arg = "ns conv_%s_l e:%s %d" % (target, e, n), elit(e)
            else:
                v = rvec(rng, rlen(rng), 0.05)
                line, arg = "ns conv_%s_%s v:%s %d" % (target, src, v, n), lit(kinds[src], v)
            f.cases.append((line, "img(%s'(%s(%s, %d)))" % (res, vhdl_fn, arg, n)))
        elif op == "ext":
            fn = rng.choice(["ext", "sxt"])
            v, n = rvec(rng, rlen(rng), 0.05), rlen(rng)
            f.cases.append(("ns %s v:%s %d" % (fn, v, n),
                            "img(%s(%s, %d))" % (fn.upper(), lit("std_logic_vector", v), n)))
        elif op == "shift":
            fn = rng.choice(["shl_u", "shl_s", "shr_u", "shr_s"])
            v = rvec(rng, rlen(rng), 0.05)
            c = rvec(rng, rng.randint(1, 7), 0.05)
            kind = kinds[fn[-1]]
            f.cases.append(("ns %s v:%s v:%s" % (fn, v, c),
                            "img(%s(%s, %s))" % (fn[:3].upper(), lit(kind, v), lit("unsigned", c))))
        elif op == "reduce":
            fn = rng.choice(["and", "nand", "or", "nor", "xor", "xnor"])
            v = rvec(rng, rlen(rng), 0.2)
            f.cases.append(("ns %s_reduce v:%s" % (fn, v),
                            "img(%s_REDUCE(%s))" % (fn.upper(), lit("std_logic_vector", v))))
    return f


def numeric_family(rng, count, bit):
    pkg = "numeric_bit" if bit else "numeric_std"
    if bit:
        decls = """
  function img(v : bit_vector) return string is
    variable s : string(1 to v'length + 1);
    variable k : integer := 1;
  begin
    if v'length = 0 then return "null"; end if;
    for i in v'range loop s(k) := character'val(character'pos('0') + bit'pos(v(i))); k := k + 1; end loop;
    return s(1 to v'length);
  end;
  function img(b : boolean) return string is
  begin
    if b then return "TRUE"; end if;
    return "FALSE";
  end;
  function img(i : integer) return string is begin return integer'image(i); end;
  function img(v : unsigned) return string is begin return img(bit_vector(v)); end;
  function img(v : signed) return string is begin return img(bit_vector(v)); end;
"""
    else:
        decls = IMG_STD + """
  function img(v : unsigned) return string is begin return img(std_ulogic_vector(v)); end;
  function img(v : signed) return string is begin return img(std_ulogic_vector(v)); end;
  function img(v : std_logic_vector) return string is begin return img(std_ulogic_vector(v)); end;
"""
    f = Family(pkg, "library ieee;\nuse ieee.std_logic_1164.all;\nuse ieee.%s.all;\n" % pkg, decls)
    p = "b:" if bit else "v:"
    rates = 0.0 if bit else 0.05

    def vec(n):
        return "".join(rng.choice("01") for _ in range(n)) if bit else rvec(rng, n, rates)

    for _ in range(count):
        op = rng.choice(["rel", "reli", "toint", "tovec", "resize", "to01", "strip"])
        if op == "rel":
            s = rng.randint(0, 1)
            kind = "signed" if s else "unsigned"
            a, b = vec(rlen(rng)), vec(rlen(rng))
            sym = rng.choice(["<", "<=", ">", ">=", "=", "/="])
            if sym in ("<", "<="):
                line = "ns cmp_vv %d %s%s %s%s %d %s 0" % (sym == "<=", p, a, p, b, s, sym)
            elif sym in (">", ">="):
                line = "ns cmp_vv %d %s%s %s%s %d %s 0" % (sym == ">=", p, b, p, a, s, sym)
            else:
                line = "ns eq_vv %s%s %s%s %d %s %d" % (p, a, p, b, s, sym, sym == "/=")
            f.cases.append((line, "img(%s %s %s)" % (lit(kind, a), sym, lit(kind, b))))
        elif op == "reli":
            s = rng.randint(0, 1)
            kind = "signed" if s else "unsigned"
            a = vec(rlen(rng, 40))
            i = rint(rng)
            if not s:
                i = abs(i) if i != -2**31 else 7
            sym = rng.choice(["<", "<=", ">", ">=", "=", "/="])
            vec_left = rng.randint(0, 1)
            if sym in ("=", "/="):
                line = "ns eq_vi %d %s%s %d %s %d" % (i, p, a, s, sym, sym == "/=")
            else:
                # "<" and "<=" of (vector, integer) ask vector < v; ">" and ">=" ask v < vector.
                less_form = sym in ("<", "<=")
                flag = 1 if less_form == bool(vec_left) else 0
                line = "ns cmp_vi %d %d %s%s %d %s 0 %d" % (sym in ("<=", ">="), i, p, a, s, sym, flag)
            expr = "%s %s (%d)" % (lit(kind, a), sym, i) if vec_left else "(%d) %s %s" % (i, sym, lit(kind, a))
            if sym in ("=", "/="):
                expr = "%s %s (%d)" % (lit(kind, a), sym, i)
            f.cases.append((line, "img(%s)" % expr))
        elif op == "toint":
            s = rng.randint(0, 1)
            a = vec(rng.randint(1, 32 if s else 31))
            f.cases.append(("ns to_integer_%s %s%s" % ("s" if s else "u", p, a),
                            "img(to_integer(%s))" % lit("signed" if s else "unsigned", a)))
        elif op == "tovec":
            s = rng.randint(0, 1)
            n = rlen(rng)
            i = rint(rng)
            if not s:
                i = abs(i) if i != -2**31 else 9
            fn = ("to_signed" if s else "to_unsigned") + ("_bit" if bit else "")
            f.cases.append(("ns %s %d %d" % (fn, i, n),
                            "img(%s(%d, %d))" % ("to_signed" if s else "to_unsigned", i, n)))
        elif op == "resize":
            s = rng.randint(0, 1)
            a, n = vec(rlen(rng)), rlen(rng)
            d = "db:%d" % n if bit else "d:%d" % n
            f.cases.append(("ns resize_%sA %s%s %d %s" % ("s" if s else "u", p, a, n, d),
                            "img(resize(%s, %d))" % (lit("signed" if s else "unsigned", a), n)))
        elif op == "to01" and not bit:
            s = rng.randint(0, 1)
            a = vec(rlen(rng))
            x = rng.choice("01X")
            f.cases.append(("ns to_01_%s v:%s e:%s" % ("s" if s else "u", a, x),
                            "img(to_01(%s, '%s'))" % (lit("signed" if s else "unsigned", a), x)))
        elif op == "strip" and not bit:
            fn = rng.choice(["x01", "x01z", "ux01"])
            a = rvec(rng, rlen(rng), 0.4)
            f.cases.append(("ns to_%s_u v:%s" % (fn, a),
                            "img(to_%s(%s))" % (fn, lit("std_logic_vector", a))))
    return f


def numeric08_family(rng, count):
    """numeric_std of 2008: the operators with a new result, the relations, the matching
    relations and RESIZE, in every operand form. Zero divisors are left out (the package's
    division procedure fails its own bound check there), and so are naturals wider than
    the vector in NATURAL rem/mod UNSIGNED (the same failure in the simulator's package);
    fixed rows cover both. A SIGNED mod dividend never starts with 'H': the package takes
    its magnitude as negative but then tests the sign element against '1' alone, while
    the library reads 'H' as 1 throughout."""
    f = Family("numeric08", "library ieee;\nuse ieee.std_logic_1164.all;\nuse ieee.numeric_std.all;\n",
               IMG_STD + """
  function img(v : unsigned) return string is begin return img(std_ulogic_vector(v)); end;
  function img(v : signed) return string is begin return img(std_ulogic_vector(v)); end;
  function down(v : unsigned) return unsigned is
    variable r : unsigned(v'length - 1 downto 0) := v;
  begin
    return r;
  end;
  function down(v : signed) return signed is
    variable r : signed(v'length - 1 downto 0) := v;
  begin
    return r;
  end;
""", std="08", results_only=True)
    kinds = {"u": "unsigned", "s": "signed"}

    def vec(n, meta=0.05, dash=False):
        v = rvec(rng, n, meta)
        if dash and rng.random() < 0.3:
            i = rng.randrange(n)
            v = v[:i] + "-" + v[i + 1:]
        return v

    def nonzero(v):
        if any(ch in "1H" for ch in v) or any(ch in META for ch in v):
            return v
        return v[:-1] + "1"

    def natural(hi_bits=31):
        i = abs(rint(rng))
        if i == 2**31:
            i = 2**31 - 1
        if hi_bits < 31:
            i %= 2**hi_bits
        return i

    def integer():
        return rint(rng)

    def ilit(i):
        return "(%d)" % i

    arith = {"+": "add", "-": "sub", "*": "mul", "/": "div", "rem": "rem", "mod": "mod"}
    rels = {"<": "lt", "<=": "le", ">": "gt", ">=": "ge", "=": "eq", "/=": "ne",
            "?<": "mlt", "?<=": "mle", "?>": "mgt", "?>=": "mge", "?=": "meq", "?/=": "mne"}
    for _ in range(count):
        op = rng.choice(["vv", "vv", "vi", "vi", "elem", "sign", "rel", "reli", "resize", "minmax", "minmaxi", "match", "find"])
        if op == "vv":
            sym = rng.choice(list(arith))
            k = rng.choice("us")
            a, b = vec(rlen(rng)), vec(rlen(rng))
            if sym in ("/", "rem", "mod"):
                b = nonzero(b)
            if sym == "mod" and k == "s" and a[0] == "H":
                a = "1" + a[1:]
            name, args = "%s_%s" % (arith[sym], k * 3), "v:%s v:%s" % (a, b)
            if rng.random() < 0.4:
                size = {"+": max(len(a), len(b)), "-": max(len(a), len(b)), "*": len(a) + len(b), "/": len(a)}
                name, args = name + "A", args + " d:%d" % size.get(sym, len(b))
            f.cases.append(("ns %s %s" % (name, args),
                            "img(%s'(%s %s %s))" % (kinds[k], lit(kinds[k], a), sym, lit(kinds[k], b))))
        elif op == "vi":
            sym = rng.choice(list(arith))
            k = rng.choice("us")
            vec_left = rng.randint(0, 1)
            n = rlen(rng)
            a = vec(n)
            if sym in ("/", "rem", "mod") and not vec_left:
                a = nonzero(a)
            if sym == "mod" and k == "s" and vec_left and a[0] == "H":
                a = "1" + a[1:]
            if k == "u":
                bits = n if (sym in ("rem", "mod") and not vec_left) else 31
                i = natural(bits)
            else:
                i = integer()
            if sym in ("/", "rem", "mod") and vec_left and i == 0:
                i = 3
            form = (k + ("n" if k == "u" else "i") + k) if vec_left else (("n" if k == "u" else "i") + k + k)
            dest = ""
            if rng.random() < 0.4:
                form += "A"
                dest = " d:%d" % (2 * n if sym == "*" else n)
            if vec_left:
                line, expr = "ns %s_%s v:%s %d%s" % (arith[sym], form, a, i, dest), "%s %s %s" % (lit(kinds[k], a), sym, ilit(i))
            else:
                line, expr = "ns %s_%s %d v:%s%s" % (arith[sym], form, i, a, dest), "%s %s %s" % (ilit(i), sym, lit(kinds[k], a))
            f.cases.append((line, "img(%s'(%s))" % (kinds[k], expr)))
        elif op == "elem":
            sym = rng.choice(["+", "-"])
            k = rng.choice("us")
            a = vec(rlen(rng))
            e = rng.choice(LOGIC) if rng.random() < 0.3 else rng.choice(DEFINED)
            vec_left = rng.randint(0, 1)
            form = (k + "l" + k) if vec_left else ("l" + k + k)
            dest = ""
            if rng.random() < 0.4:
                form, dest = form + "A", " d:%d" % len(a)
            if vec_left:
                line, expr = "ns %s_%s v:%s e:%s%s" % (arith[sym], form, a, e, dest), "%s %s %s" % (lit(kinds[k], a), sym, elit(e))
            else:
                line, expr = "ns %s_%s e:%s v:%s%s" % (arith[sym], form, e, a, dest), "%s %s %s" % (elit(e), sym, lit(kinds[k], a))
            f.cases.append((line, "img(%s'(%s))" % (kinds[k], expr)))
        elif op == "sign":
            fn = rng.choice(["abs", "neg"])
            a = vec(rlen(rng))
            sym = "abs " if fn == "abs" else "- "
            line = "ns %s_ss v:%s" % (fn, a)
            if rng.random() < 0.4:
                line = "ns %s_ssA v:%s d:%d" % (fn, a, len(a))
            f.cases.append((line, "img(signed'(%s%s))" % (sym, lit("signed", a))))
        elif op == "rel":
            sym = rng.choice(list(rels))
            k = rng.choice("us")
            a, b = vec(rlen(rng), dash=sym.startswith("?")), vec(rlen(rng), dash=sym.startswith("?"))
            if rng.random() < 0.25:
                b = a
            wrap = "std_ulogic'(%s)" if sym.startswith("?") else "%s"
            f.cases.append(("ns %s_%s v:%s v:%s" % (rels[sym], k * 2, a, b),
                            "img(%s)" % (wrap % ("%s %s %s" % (lit(kinds[k], a), sym, lit(kinds[k], b))))))
        elif op == "reli":
            sym = rng.choice(list(rels))
            k = rng.choice("us")
            n = rlen(rng, 40)
            a = vec(n, dash=sym.startswith("?"))
            i = natural() if k == "u" else integer()
            if rng.random() < 0.3:
                i = i % (2 ** min(n, 30))
            vec_left = rng.randint(0, 1)
            ik = "n" if k == "u" else "i"
            wrap = "std_ulogic'(%s)" if sym.startswith("?") else "%s"
            if vec_left:
                line, expr = "ns %s_%s%s v:%s %d" % (rels[sym], k, ik, a, i), "%s %s %s" % (lit(kinds[k], a), sym, ilit(i))
            else:
                line, expr = "ns %s_%s%s %d v:%s" % (rels[sym], ik, k, i, a), "%s %s %s" % (ilit(i), sym, lit(kinds[k], a))
            f.cases.append((line, "img(%s)" % (wrap % expr)))
        elif op == "minmax":
            fn = rng.choice(["min", "max"])
            k = rng.choice("us")
            a, b = vec(rlen(rng)), vec(rlen(rng))
            name, args = "%s_%s" % (fn, k * 3), "v:%s v:%s" % (a, b)
            if rng.random() < 0.4:
                name, args = name + "A", args + " d:%d" % max(len(a), len(b))
            f.cases.append(("ns %s %s" % (name, args), "img(%sIMUM(%s, %s))" % (fn.upper(), lit(kinds[k], a),
                                                                              lit(kinds[k], b))))
        elif op == "minmaxi":
            fn = rng.choice(["min", "max"])
            k = rng.choice("us")
            n = rlen(rng)
            a = vec(n)
            i = natural() if k == "u" else integer()
            ik = "n" if k == "u" else "i"
            vec_left = rng.randint(0, 1)
            form = (k + ik + k) if vec_left else (ik + k + k)
            dest = ""
            if rng.random() < 0.4:
                form, dest = form + "A", " d:%d" % n
            if vec_left:
                line, expr = "ns %s_%s v:%s %d%s" % (fn, form, a, i, dest), "%s, %s" % (lit(kinds[k], a), ilit(i))
            else:
                line, expr = "ns %s_%s %d v:%s%s" % (fn, form, i, a, dest), "%s, %s" % (ilit(i), lit(kinds[k], a))
            f.cases.append((line, "img(%s'(%sIMUM(%s)))" % (kinds[k], fn.upper(), expr)))
        elif op == "match":
            n = rlen(rng)
            a = vec(n, 0.1, dash=True)
            b = vec(n if rng.random() < 0.9 else rlen(rng), 0.1, dash=True)
            if rng.random() < 0.4:
                b = "".join(x if rng.random() < 0.8 else rng.choice("-LH01") for x in a)
            f.cases.append(("ns std_match v:%s v:%s" % (a, b),
                            "img(std_match(%s, %s))" % (lit("unsigned", a), lit("unsigned", b))))
        elif op == "find":
            # A qualified literal ranges 0 to n-1; down() makes it n-1 downto 0.
            k = rng.choice("us")
            a = vec(rlen(rng), 0.15, dash=True)
            y = rng.choice(LOGIC)
            fn = rng.choice(["leftmost", "rightmost"])
            ascending = rng.randint(0, 1)
            arg = lit(kinds[k], a) if ascending else "down(%s)" % lit(kinds[k], a)
            f.cases.append(("ns find_%s_%s %s:%s e:%s" % (fn, k, "va" if ascending else "v", a, y),
                            "img(find_%s(%s, '%s'))" % (fn, arg, y)))
        elif op == "resize":
            k = rng.choice("us")
            a, n = vec(rlen(rng), 0.1), rlen(rng)
            if rng.random() < 0.5:
                f.cases.append(("ns resize_%s v:%s %d" % (k, a, n), "img(resize(%s, %d))" % (lit(kinds[k], a), n)))
            else:
                s = "0" * n
                f.cases.append(("ns resize_%s_sr v:%s v:%s" % (k, a, s),
                                "img(resize(%s, %s))" % (lit(kinds[k], a), lit(kinds[k], s))))
    return f


def ux_family(rng, count):
    f = Family("ux01", "library ieee;\nuse ieee.std_logic_1164.all;\nuse ieee.numeric_std.all;\n",
               IMG_STD + """
  function img(v : unsigned) return string is begin return img(std_ulogic_vector(v)); end;
  function img(v : std_logic_vector) return string is begin return img(std_ulogic_vector(v)); end;
  function red(v : std_logic_vector; op : integer) return std_ulogic is
    variable r : std_ulogic;
  begin
    if op = 0 then r := '1'; else r := '0'; end if;
    for i in v'reverse_range loop
      if op = 0 then r := r and v(i); elsif op = 1 then r := r or v(i); else r := r xor v(i); end if;
    end loop;
    return r;
  end;
""")
    ux = "UX01"
    for _ in range(count):
        op = rng.choice(["and", "or", "xor", "nand", "nor", "xnor", "not", "reduce", "shift", "rotate", "concat"])
        n = rlen(rng)
        x = "".join(rng.choice(ux) for _ in range(n))
        if op in ("and", "or", "xor", "nand", "nor", "xnor"):
            y = ""
            for c in x:
                d = rng.choice(ux)
                base = op.lstrip("n") if op != "nor" else "or"
                if op == "xnor":
                    base = "xor"
                if base in ("and", "or") and {c, d} == {"U", "X"}:
                    d = c
                if base == "xor" and (c == "U") != (d == "U"):
                    d = c
                y += d
            f.cases.append(("ux %s x:%s x:%s" % (op, x, y),
                            "img(std_logic_vector'(%s %s %s))" % (lit("std_logic_vector", x), op,
                                                                  lit("std_logic_vector", y))))
        elif op == "not":
            f.cases.append(("ux not x:%s" % x, "img(std_logic_vector'(not %s))" % lit("std_logic_vector", x)))
        elif op == "reduce":
            k = rng.randint(0, 2)
            name = ["and", "or", "xor"][k]
            neg = rng.randint(0, 1)
            expr = "red(%s, %d)" % (lit("std_logic_vector", x), k)
            if neg:
                expr = "not " + expr
            fn = {"and": "nand", "or": "nor", "xor": "xnor"}[name] if neg else name
            f.cases.append(("ux reduce_%s x:%s" % (fn, x), "img(std_ulogic'(%s))" % expr))
        elif op == "shift":
            k = rng.randint(0, n)
            left = rng.randint(0, 1)
            fn = "shift_left" if left else "shift_right"
            f.cases.append(("ux %s x:%s %d" % (fn, x, k), "img(%s(%s, %d))" % (fn, lit("unsigned", x), k)))
        elif op == "rotate":
            k = rng.randint(0, 2 * n)
            left = rng.randint(0, 1)
            fn = "rotate_left" if left else "rotate_right"
            f.cases.append(("ux %s x:%s %d" % (fn, x, k), "img(%s(%s, %d))" % (fn, lit("unsigned", x), k)))
        elif op == "concat":
            y = "".join(rng.choice(ux) for _ in range(rlen(rng)))
            f.cases.append(("ux concat x:%s x:%s" % (x, y),
                            "img(std_logic_vector'(%s & %s))" % (lit("std_logic_vector", x), lit("std_logic_vector", y))))
    return f


def vhdl_source(f):
    lines = [f.context, "entity cmp_%s is end;" % f.name, "architecture a of cmp_%s is" % f.name, f.decls,
             "begin", "  process", "  begin"]
    for i, (_, expr) in enumerate(f.cases):
        lines.append('    report "R%d " & %s;' % (i, expr))
    lines += ["    wait;", "  end process;", "end;"]
    return "\n".join(lines) + "\n"


LINE = re.compile(r"^.*?:\d+:\d+:@[^:]*:\((assertion|report) (note|warning|error|failure)\): ?(.*)$")


def run_ghdl(ghdl, f, work):
    src = os.path.join(work, "%s.vhd" % f.name)
    with open(src, "w") as out:
        out.write(vhdl_source(f))
    opts = ["--std=" + f.std, "--workdir=" + work]
    if f.std == "93c":
        opts.insert(1, "-fsynopsys")
    r = subprocess.run([ghdl, "-a"] + opts + [src], capture_output=True, text=True, cwd=work)
    if r.returncode:
        raise RuntimeError("analysis failed:\n" + r.stdout + r.stderr)
    r = subprocess.run([ghdl, "--elab-run"] + opts + ["cmp_" + f.name], capture_output=True, text=True, cwd=work,
                       timeout=300)
    results, pending = [], []
    for raw in (r.stdout + r.stderr).splitlines():
        m = LINE.match(raw)
        if not m:
            continue
        kind, text = m.group(1), m.group(3).rstrip()
        if kind == "report" and text.startswith("R"):
            num, _, value = text[1:].partition(" ")
            results.append((int(num), value, pending))
            pending = []
        else:
            pending.append(text)
    return results


def main():
    vlcalc, ghdl = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 400
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else 2024
    rng = random.Random(seed)
    families = [arith_family(rng, count), numeric_family(rng, count // 2, False),
                numeric_family(rng, count // 4, True), ux_family(rng, count // 2), numeric08_family(rng, count)]
    work = tempfile.mkdtemp(prefix="vlcalc_ghdl_%d_" % os.getpid())
    bad = total = warnings = 0
    try:
        for f in families:
            sim = run_ghdl(ghdl, f, work)
            ours = subprocess.run([vlcalc], input="\n".join(c[0] for c in f.cases) + "\n", capture_output=True,
                                  text=True, timeout=120).stdout.split("\n")
            got = {n: (v, w) for n, v, w in sim}
            for i, (line, expr) in enumerate(f.cases):
                total += 1
                if i not in got:
                    print("NO RESULT from the simulator: %s  (%s)" % (line, expr))
                    bad += 1
                    continue
                want = "\t".join([got[i][0]] + got[i][1])
                warnings += len(got[i][1])
                mine = ours[i]
                if f.results_only:
                    want, mine = got[i][0], mine.split("\t")[0]
                if mine != want:
                    print("MISMATCH %s\n  vlcalc    %r\n  simulator %r" % (line, ours[i], want))
                    bad += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("%d calls (%d warnings), %d mismatches" % (total, warnings, bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
