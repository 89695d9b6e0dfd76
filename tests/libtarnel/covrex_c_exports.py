#!/usr/bin/env python3
"""Every coverage call a header declares is a C call that libtarnel exports.

The calls are read from the coverage headers themselves, so a call added later without C
linkage (its name then mangled) or left out of the library fails here. Every call of the
expression-node header must also be made by the C test program, which compiles as plain C
against the public headers and links the library alone.

usage: covrex_c_exports.py LIBTARNEL COVERAGE_HEADER_DIR C_PROGRAM_SOURCE
"""
import os
import re
import subprocess
import sys

CALL = re.compile(r'^\s*(?!return\b)(?:[A-Za-z_]\w*[\s*]+)+((?:covrex|ucis)_\w+)\s*\(', re.M)
# Headers every call of which the C program must make.
CALLED_IN_FULL = ['covrex_expr.h']


def without_comments(text):
    text = re.sub(r'/\*.*?\*/', ' ', text, flags=re.S)
    return re.sub(r'//[^\n]*', '', text)


def declared(path):
    with open(path) as f:
        return set(CALL.findall(without_comments(f.read())))


def exported(library):
    out = subprocess.run(['nm', '-D', '--defined-only', library], capture_output=True,
                         text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in ('T', 'W'):
            names.add(parts[2])
    return names


def main():
    library, header_dir, program = sys.argv[1:4]
    failures = []
    by_header = {}
    for name in sorted(os.listdir(header_dir)):
        if name.endswith('.h'):
            by_header[name] = declared(os.path.join(header_dir, name))
    every = set().union(*by_header.values())
    if len(every) < 250:
        failures.append('only %d calls found in the headers: the declaration reader is broken'
                        % len(every))
    missing = sorted(every - exported(library))
    if missing:
        failures.append('declared but not exported with C linkage: ' + ' '.join(missing))
    with open(program) as f:
        source = without_comments(f.read())
    for header in CALLED_IN_FULL:
        calls = by_header.get(header, set())
        if not calls:
            failures.append('%s declares no calls' % header)
        if '#include "coverage/%s"' % header not in source:
            failures.append('the C program does not include %s' % header)
        uncalled = sorted(c for c in calls if not re.search(r'\b%s\s*\(' % c, source))
        if uncalled:
            failures.append('%s calls the C program never makes: %s' % (header, ' '.join(uncalled)))
    for f in failures:
        print('FAIL:', f)
    if failures:
        return 1
    print('%d calls declared, all exported; %d header(s) called in full'
          % (len(every), len(CALLED_IN_FULL)))
    return 0


if __name__ == '__main__':
    sys.exit(main())
