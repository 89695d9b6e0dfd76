#!/usr/bin/env python3
"""Checks covtool's coverstore commands on real files: a coverstore of the sample design
(its table of contents and data files), opening a data file by its coverstore name, the
structure signature of another design, the test-set calculator, bad arguments."""
import os
import re
import subprocess
import sys
import tempfile
import zlib

TOOL = sys.argv[1]
failures = []


def run(*args):
    p = subprocess.run([TOOL, *args], capture_output=True)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


def segment3(path, wanted=3):
    """The inflated data of segment 3 (the declarations are read from the file itself)."""
    data = open(path, "rb").read()
    rx = re.compile(rb"UFILE_SEGMENT_ENDS_AT: (\d{10}) (\d{10}) (\d+) ([01])\n")
    decls = []
    for m in rx.finditer(data):
        decls.append((int(m.group(1)), int(m.group(2)), int(m.group(3)), int(m.group(4))))
    for start, end, sid, flag in decls:
        if sid == wanted and end > start:
            raw = data[start:end]
            return zlib.decompress(raw) if flag else raw
    return b""


with tempfile.TemporaryDirectory(prefix="covtool_cs_") as d:
    cs = os.path.join(d, "store")            # made by the command
    rc, out, err = run("coverstore", cs, "3", "--seed", "11")
    check("coverstore written", rc == 0 and out == "" and err == "", repr(out + err))
    names = sorted(os.listdir(cs))
    check("coverstore files", names == ["design.toc", "t0.data", "t1.data", "t2.data"], repr(names))
    toc = open(os.path.join(cs, "design.toc"), "rb").read()
    check("toc magic", toc.startswith(b"\n\nORVANE_COVERAGE_TOC\n"), repr(toc[:40]))
    data0 = open(os.path.join(cs, "t0.data"), "rb").read()
    check("data magic", data0.startswith(b"\n\nORVANE_COVERAGE_DAT\n"), repr(data0[:40]))

    # segment 2 of a data file: the bins a[0]..a[5] of cs_ci's coverpoint in one block
    # (CVGBIN, line 60, flag word 1, goal 1, value texts omitted) and numbered cross bins;
    # the table of contents has neither
    s2 = segment3(os.path.join(cs, "t0.data"), 2)
    block = b"\x08\x01\x00\x00\x3c\x01\x01\x02"
    check("data file holds a bin block", s2.count(block) == 1, repr(s2[:60]))
    strings = segment3(os.path.join(cs, "t0.data"), 5)
    check("cross bins go by number, not by name",
          b"cs_ci\0" in strings and b"<a[2],hi>" not in strings and b"<a[5],hi>" not in strings, repr(strings[-200:]))
    check("toc holds no bin block", segment3(os.path.join(cs, "design.toc"), 2).count(block) == 0)

    # segment 3: form byte, format word, then the signature's presence byte and text
    sig = {}
    for name in names:
        s3 = segment3(os.path.join(cs, name))
        ok = len(s3) >= 28 and s3[0] == 0 and s3[1:5] == b"\x07\x00\x00\x00" and s3[5] == 1
        check(f"{name} signature present", ok, repr(s3[:30]))
        sig[name] = s3[6:28]
        check(f"{name} signature text", re.fullmatch(rb"[0-9:;<=>?@A-Za-oz]{22}", sig[name]) is not None,
              repr(sig[name]))
    check("toc ends its section after the signature", len(segment3(os.path.join(cs, "design.toc"))) == 29)
    check("one signature for the coverstore", len(set(sig.values())) == 1, repr(sig))

    # dumps: the table of contents has no covergroup, the data files have no statements
    rc, tdump, err = run("dump", os.path.join(cs, "design.toc"))
    check("toc dump", rc == 0 and "S top/cg " not in tdump and "I top 0 32 " in tdump, err + tdump[:300])
    rc, ddump, err = run("dump", os.path.join(cs, "t1.data"))
    check("data dump", rc == 0 and "S top/cg " in ddump and "I top 0 32 " not in ddump and "T t1 0" in ddump,
          err + ddump[:300])
    rc, ndump, err = run("dump", cs + ":t1")
    check("open by coverstore name", rc == 0 and ndump == ddump, err)
    rc, _, err = run("dump", cs + ":nosuch")
    check("unknown coverstore name", rc == 1, err)

    # another design (one more statement) signs differently; another seed does not
    other = os.path.join(d, "other")
    check("other design written", run("coverstore", other, "1", "--other-design")[0] == 0)
    check("other design signature", segment3(os.path.join(other, "t0.data"))[6:28] != sig["t0.data"])
    seeded = os.path.join(d, "seeded")
    check("other seed written", run("coverstore", seeded, "1", "--seed", "99")[0] == 0)
    check("other seed same signature", segment3(os.path.join(seeded, "t0.data"))[6:28] == sig["t0.data"])

    # the test-set calculator prints one line per coverage type
    rc, out, err = run("testset", os.path.join(cs, "t0.data"), "1")
    lines = out.splitlines()
    check("testset lines", rc == 0 and len(lines) == 14 and all(len(l.split()) == 3 for l in lines),
          repr(out + err))
    rc, out0, err = run("testset", os.path.join(cs, "t0.data"), "0")
    covered0 = [int(l.split()[2]) for l in out0.splitlines()]
    check("empty test set covers nothing", rc == 0 and covered0 and not any(covered0), repr(out0))

    # the merge of a coverstore equals the level-1 merge of the same runs as full databases
    # (line order aside: the code coverage is replayed after the data files; the scope
    # signatures of coverpoints and crosses are coverstore bookkeeping that only the
    # coverstore merge keeps). The covergroup instance cs_ci of every run has its
    # coverpoint a in a bin block and its sparse cross x stored by combination numbers.
    def norm(text):
        out = []
        for l in text.splitlines():
            if "#ORVANE_DAT_SCOPE_SIG#" in l:
                continue
            if "#RECENTFILEPATH#" in l or " EXCLCMT " in l:
                l = " ".join(l.split()[:3])
            out.append(l)
        return sorted(out)

    for bits in ([], ["--bits"]):
        store = os.path.join(d, "rt" + "".join(bits))
        full = store + "_full"
        rc, out, err = run("coverstore", store, "4", "--seed", "5", "--full", full, *bits)
        check("round trip written", rc == 0, err)
        m1 = os.path.join(d, "m_cs" + "".join(bits) + ".cdb")
        m2 = os.path.join(d, "m_full" + "".join(bits) + ".cdb")
        rc, out, err = run("csmerge", m1, store)
        check("csmerge", rc == 0 and err == "", err)
        rc, out, err = run("merge", m2, *[os.path.join(full, f"t{i}.ucdb") for i in range(4)])
        check("full merge", rc == 0, err)
        a = norm(run("dump", m1)[1])
        b = norm(run("dump", m2)[1])
        if not bits:
            check("coverstore merge equals the full merge", a == b and a,
                  repr([x for x in a if x not in b][:5]) + repr([x for x in b if x not in a][:5]))
        else:
            # one bit per count: every code-coverage count is 1 where the full merge has hits
            # (the INT and REAL toggles are functional coverage of the data files)
            code = {"32", "64", "128", "256", "512", "2048"}
            def counts(lines):
                return {(f[1], f[2], f[6]): int(f[4]) for f in (l.split() for l in lines)
                        if f[0] == "I" and f[3] in code and f[1] not in ("top/count", "top/volts")}
            ca, cb = counts(a), counts(b)
            check("bit merge keys", ca.keys() == cb.keys() and ca, repr(list(ca)[:3]))
            check("bit merge hits", all(ca[k] == (1 if cb[k] > 0 else 0) for k in ca),
                  repr([(k, ca[k], cb[k]) for k in ca if ca[k] != (1 if cb[k] > 0 else 0)][:5]))

    # a merged data file: merging it again gives the same database
    store = os.path.join(d, "rt")
    rc, out, err = run("csmerge", os.path.join(store, "merged.mdata"), store)
    check("csmerge to merged.mdata", rc == 0 and err == "", err)
    again = os.path.join(d, "again")
    os.mkdir(again)
    open(os.path.join(again, "design.toc"), "wb").write(open(os.path.join(store, "design.toc"), "rb").read())
    open(os.path.join(again, "all.data"), "wb").write(open(os.path.join(store, "merged.mdata"), "rb").read())
    m3 = os.path.join(d, "m_again.cdb")
    rc, out, err = run("csmerge", m3, again)
    check("merged data merged again", rc == 0 and run("dump", m3)[1] == run("dump", os.path.join(d, "m_cs.cdb"))[1],
          err)
    rc, mdump, err = run("dump", store)
    check("a coverstore directory opens its merged data", rc == 0 and "T t3 0" in mdump, err)

    # a data file of another design: its functional coverage only, with 6877
    odata = os.path.join(other, "t0.data")
    open(os.path.join(store, "x.data"), "wb").write(open(odata, "rb").read())
    for opts, tail in (([], ""), (["-ignoredusig"], " The specified '-ignoredusig' option has no effect in this case."),
                       (["-mergedesigndiffs"], " The specified '-mergedesigndiffs' option has no effect in this case.")):
        rc, out, err = run("csmerge", os.path.join(d, "mx.cdb"), store + ":t0,x", *opts)
        want = (f"Design hierarchy mismatch detected while merging test '{store}:x' [{store}/x.data], "
                f"skipping code coverage merge for this test.{tail}")
        check(f"6877 {opts}", rc == 0 and want in err.splitlines(), repr(err))
    rc, one, _ = run("csmerge", os.path.join(d, "m0.cdb"), store + ":t0")
    check("mismatching file adds no code coverage",
          [l for l in norm(run("dump", os.path.join(d, "mx.cdb"))[1]) if l.startswith("I top ")] ==
          [l for l in norm(run("dump", os.path.join(d, "m0.cdb"))[1]) if l.startswith("I top ")])

    # coverstore names that do not name data files
    for bad in (store + ":sub/t1", store + ":nosuch", plain_missing := os.path.join(d, "none") + ":t0"):
        rc, out, err = run("csmerge", os.path.join(d, "bad.cdb"), bad)
        check(f"csmerge {bad}", rc == 1 and err != "" and not os.path.exists(os.path.join(d, "bad.cdb")), err)
    check("csmerge usage", run("csmerge", os.path.join(d, "u.cdb"))[0] == 2 and
          run("csmerge", os.path.join(d, "u.cdb"), store, "-bogus")[0] == 2)

    # the test-set calculator on a test-associated merge of five runs against counting the
    # selected runs' own dumps
    import random
    tsf = os.path.join(d, "ts_full")
    check("testset runs", run("coverstore", os.path.join(d, "ts"), "5", "--seed", "8", "--full", tsf)[0] == 0)
    runs = [os.path.join(tsf, f"t{i}.ucdb") for i in range(5)]
    merged = os.path.join(d, "ts_merged.cdb")
    rc, out, err = run("merge", merged, "-level", "2", *runs)
    check("level-2 merge", rc == 0, err)
    kinds = {"32": "statement", "64": "branch", "2048": "fsm_state"}
    per_run = []
    for r in runs:
        items = {}
        for l in run("dump", r)[1].splitlines():
            f = l.split()
            if f[0] == "I" and f[3] in kinds and not int(f[5]) & 0x1e0 and not int(f[5]) & 0x20000:
                items[(f[1], f[2])] = (kinds[f[3]], int(f[4]))
        per_run.append(items)
    rng = random.Random(3)
    for bits in ["00000", "11111", "10000"] + ["".join(rng.choice("01") for _ in range(5)) for _ in range(6)]:
        rc, out, err = run("testset", merged, bits)
        got = {l.split()[0]: (int(l.split()[1]), int(l.split()[2])) for l in out.splitlines()}
        for kind in kinds.values():
            keys = [k for k, v in per_run[0].items() if v[0] == kind]
            covered = sum(1 for k in keys if any(bits[i] == "1" and per_run[i][k][1] > 0 for i in range(5)))
            check(f"testset {bits} {kind}", rc == 0 and got.get(kind) == (len(keys), covered),
                  repr((got.get(kind), len(keys), covered, err)))

    # bad arguments: usage, and a plain file where the directory should be
    plain = os.path.join(d, "plain")
    open(plain, "w").write("x\n")
    rc, _, err = run("coverstore", plain, "1")
    check("coverstore over a file", rc == 1 and err != "", err)
    check("coverstore usage", run("coverstore", cs)[0] == 2 and run("coverstore", cs, "x")[0] == 2)
    check("testset usage", run("testset", plain, "1x")[0] == 2)
    check("testset unreadable", run("testset", plain, "1")[0] == 1)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok")
