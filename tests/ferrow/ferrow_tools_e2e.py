#!/usr/bin/env python3
"""ferrow on VCDs that iverilog, ghdl and Verilator write at test time: each converts
with exit 0 and without errors, and the ZVX file read back holds one signal at the path
of every declared variable.

With DOVLET given, the file is also dumped and every variable's values (its first
value, time 0 included, then its changes) are compared with the VCD's, as the tests'
own model reads them (vcd_model.py); Verilator's parameters show their constant.

usage: ferrow_tools_e2e.py FERROW ZVX_PROBE DATA_DIR READER_DATA_DIR [DOVLET]"""

import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import vcd_model  # noqa: E402

FERROW, PROBE, DATA, READER_DATA = sys.argv[1:5]
DOVLET = sys.argv[5] if len(sys.argv) > 5 else None
failures = []


def have(*tools):
    return all(shutil.which(t) for t in tools)


def run(cmd, cwd):
    r = subprocess.run(cmd, cwd=cwd, shell=True, capture_output=True, text=True, errors='replace')
    if r.returncode != 0:
        raise RuntimeError('%s failed (%d):\n%s%s' % (cmd, r.returncode, r.stdout, r.stderr))
    return r


def check(name, cwd, vcd, extra=()):
    zvx = os.path.join(cwd, name + '.zvx')
    r = subprocess.run([FERROW, *extra, vcd, zvx], cwd=cwd, capture_output=True, text=True, errors='replace')
    # Struct, union and interface scopes are regions of the module kind, with a message.
    bad = [l for l in r.stderr.splitlines() if ('Error' in l or 'FATAL' in l or 'VCD-Read' in l)
           and 'Defaulting to scope type module.' not in l]
    if r.returncode != 0 or bad:
        failures.append('%s: ferrow exit %d\n%s' % (name, r.returncode, r.stderr))
        return
    t = subprocess.run([PROBE, 'tree', zvx], capture_output=True, text=True, errors='replace')
    if t.returncode != 0:
        failures.append('%s: zvx_probe tree exit %d\n%s' % (name, t.returncode, t.stdout))
        return
    variables, _changes, _end = vcd_model.read(vcd)
    want = vcd_model.expected_paths(variables)
    got = vcd_model.tree_paths(t.stdout)
    missing = sorted(want - got)
    extra_paths = sorted(got - want)
    if missing or extra_paths:
        failures.append('%s: paths missing %s, unexpected %s' % (name, missing[:10], extra_paths[:10]))
    print('%s: %d variables, %d signals' % (name, len(variables), len(got)))
    if DOVLET:
        dumped = compare_values(name, zvx, variables, _changes)
        if dumped is not None and name.startswith('verilator'):
            # Verilator gives the parameter W of each leaf once, at time 0 (a 32-bit wire;
            # an integer after the trip through FST): its constant is the signal's one line.
            kinds = {v.path: v for v in variables}
            for inst in ('l1', 'l2'):
                path = ('TOP', 'top', inst, 'W')
                got = dumped.get(path)
                if (path not in kinds or not got or [t for t, _ in got] != [0]
                        or not vcd_model.dump_matches(kinds[path].kind, 32, '0' * 29 + '100', got[0][1])):
                    failures.append('%s: parameter %s dumped as %r' % (name, '/'.join(path), got))


def compare_values(name, zvx, variables, changes):
    d = subprocess.run([DOVLET, zvx], capture_output=True, text=True, errors='replace')
    if d.returncode != 0:
        failures.append('%s: dovlet exit %d\n%s' % (name, d.returncode, d.stderr))
        return None
    dumped = vcd_model.dump_changes(d.stdout)
    expected = vcd_model.expected_changes(variables, changes)
    kinds = {v.path: (v.kind, v.size) for v in variables}
    checked = 0
    at_start = 0
    for path, want in expected.items():
        kind, size = kinds[path]
        # Every value the VCD gives, the values at time 0 included.
        got = dumped.get(path, [])
        if [t for t, _ in want] != [t for t, _ in got]:
            failures.append('%s: %s changes at %s, dump at %s' % (name, '/'.join(path),
                            [t for t, _ in want][:8], [t for t, _ in got][:8]))
            continue
        for (t, w), (_, g) in zip(want, got):
            if not vcd_model.dump_matches(kind, size, w, g):
                failures.append('%s: %s at %d: want %r, dump %r' % (name, '/'.join(path), t, w, g))
                break
        checked += 1
        at_start += bool(want) and want[0][0] == 0
    print('%s: values of %d variables compared, %d of them from time 0' % (name, checked, at_start))
    if not at_start:
        failures.append('%s: no variable has a value at time 0' % name)
    return dumped


def iverilog_cases(work):
    if not have('iverilog', 'vvp'):
        print('iverilog not installed: skipped')
        return
    for name, src in (('iv_own', os.path.join(DATA, 'fw_iv.v')), ('iv_reader', os.path.join(READER_DATA, 'iv_top.v'))):
        d = os.path.join(work, name)
        os.mkdir(d)
        run("iverilog -o sim '%s' && vvp sim" % src, d)
        check(name, d, os.path.join(d, 'dump.vcd'))


def ghdl_cases(work):
    if not have('ghdl'):
        print('ghdl not installed: skipped')
        return
    d = os.path.join(work, 'ghdl')
    os.mkdir(d)
    run("ghdl -a '%s' && ghdl -e top && ghdl -r top --vcd=dump.vcd --stop-time=12us && "
        "ghdl -r top --vcdgz=dump.vcd.gz --stop-time=12us" % os.path.join(DATA, 'fw_gh.vhd'), d)
    check('ghdl', d, os.path.join(d, 'dump.vcd'))
    check('ghdl_gz', d, os.path.join(d, 'dump.vcd.gz'))


def verilator_cases(work):
    if not have('verilator'):
        print('verilator not installed: skipped')
        return
    for fst in (False, True):
        if fst and not have('fst2vcd'):
            continue
        name = 'verilator_fst' if fst else 'verilator'
        d = os.path.join(work, name)
        os.mkdir(d)
        run("%sverilator --cc --exe --build -j 2 --trace-structs %s"
            "-MAKEFLAGS 'OPT_FAST=-O0 OPT_SLOW=-O0 OPT_GLOBAL=-O0' --top-module top "
            "-o vsim --prefix Vvl_top '%s' '%s'"
            % ('OBJCACHE=ccache ' if have('ccache') else '',
               '--trace-fst -CFLAGS -DVL_FST ' if fst else '--trace ',
               os.path.join(DATA, 'fw_vl.sv'), os.path.join(READER_DATA, 'vl_main.cpp')), d)
        if fst:
            run('./obj_dir/vsim dump.fst && fst2vcd -e -f dump.fst -o dump.vcd', d)
        else:
            run('./obj_dir/vsim dump.vcd', d)
        check(name, d, os.path.join(d, 'dump.vcd'))


def main():
    work = tempfile.mkdtemp(prefix='ferrow_tools.')
    try:
        iverilog_cases(work)
        ghdl_cases(work)
        verilator_cases(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for f in failures:
        print('FAIL: ' + f)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
