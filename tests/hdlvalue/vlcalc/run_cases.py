#!/usr/bin/env python3
"""Runs vlcalc on the lines of a case file ("input | expected output") and compares."""
import subprocess
import sys


def main():
    vlcalc, case_file = sys.argv[1], sys.argv[2]
    inputs, expected = [], []
    with open(case_file) as f:
        for raw in f:
            line = raw.rstrip('\n')
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            left, _, right = line.partition(' | ')
            inputs.append(left.strip())
            expected.append(right.strip())
    run = subprocess.run([vlcalc], input='\n'.join(inputs) + '\n', capture_output=True, text=True,
                         timeout=60)
    if run.returncode != 0:
        print('vlcalc exited with', run.returncode, run.stderr)
        return 1
    got = run.stdout.split('\n')[:-1]
    if len(got) != len(inputs):
        print('expected %d lines, got %d' % (len(inputs), len(got)))
        return 1
    bad = 0
    for i, e, g in zip(inputs, expected, got):
        if e.endswith('...') and g.startswith(e[:-3]):
            continue
        if e != g:
            print('MISMATCH: %s\n  expected %s\n  got      %s' % (i, e, g))
            bad += 1
    print('%d cases, %d mismatches' % (len(inputs), bad))
    return 1 if bad else 0


if __name__ == '__main__':
    sys.exit(main())
