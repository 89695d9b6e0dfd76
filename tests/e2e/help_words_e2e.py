#!/usr/bin/env python3
"""Help words and mistakes, for every command-line program of the suite.

Usage: help_words_e2e.py NAME=PROGRAM ...

Each of -h, -help and --help prints the program's usage text on standard output (after the
banner of a program that prints one), nothing on the error stream, and exits 0. A mistake
prints the usage text (or the program's own message) on the error stream, not on standard
output, and exits with the code the program documents for it. Runs in a scratch folder that it removes; prints one line per
failed check and a closing count.
"""
import os
import shutil
import subprocess
import sys
import tempfile

# program: (first line of the usage text, mistake arguments, status, text on the error stream)
CASES = {
    "ferrow": ("Usage: ferrow [options] <input.vcd> <output.zvx>\n", ["only.vcd"], 1,
               "Usage: ferrow [options] <input.vcd> <output.zvx>\n"),
    "dovlet": ("Usage: {prog} <ZVX-file>\n", [], 1, "Usage: {prog} <ZVX-file>\n"),
    "quillet": ("Usage: quillet -help\n", ["-bogus"], 1, "Usage: quillet -help\n"),
    "tolland": ("Usage: tolland -help\n", ["-bogus", "work"], 1, "Usage: tolland -help\n"),
    "brackle": ("Usage: brackle [options] <module>\n", ["-x", "m"], 1,
                "Usage: brackle [options] <module>\n"),
    "mundle": ("Usage: mundle [-fmt|-full] [<tool>-<msgNum>|<msgNum>] ...\n", ["-bogus", "17"], 1,
               "** Error:  Unknown switch \"-bogus\".\n"),
    "pellow": ("Usage: pellow [-help] [-version]", ["-bogus"], 1, "Usage: pellow [-help] [-version]"),
    "grist": ("Usage: grist [options] <shell software filename>\n", ["-bogus", "f"], 1,
              "Usage: grist [options] <shell software filename>\n"),
    "wendle": ("Usage: wendle signal_def_file [vector_file]\n", [], 4,
               "Usage: wendle signal_def_file [vector_file]\n"),
}


def run(prog, args, cwd):
    env = dict(os.environ)
    # No ini file or install of the user's may change what the programs do.
    for name in ("ZNV_HOME", "KESTROW"):
        env.pop(name, None)
    p = subprocess.run([prog] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                       capture_output=True, timeout=60)
    return p.returncode, p.stdout.decode(errors="replace"), p.stderr.decode(errors="replace")


def main():
    programs = dict(a.split("=", 1) for a in sys.argv[1:])
    passed = failed = 0
    scratch = tempfile.mkdtemp(prefix="help_words_")
    try:
        def check(ok, what):
            nonlocal passed, failed
            if ok:
                passed += 1
            else:
                failed += 1
                print("FAIL: " + what)

        for name, (usage, mistake, code, err) in CASES.items():
            prog = programs.get(name)
            check(prog is not None, name + ": no program given")
            if prog is None:
                continue
            usage = usage.format(prog=prog)
            err = err.format(prog=prog)
            for word in ("-h", "-help", "--help"):
                rc, out, errText = run(prog, [word], scratch)
                check(rc == 0 and usage in out and errText == "",
                      "%s %s: status %d, out %r, err %r" % (name, word, rc, out[:200], errText[:200]))
            rc, out, errText = run(prog, mistake, scratch)
            check(rc == code and "Usage" not in out and err in errText,
                  "%s %s: status %d (want %d), out %r, err %r" %
                  (name, " ".join(mistake), rc, code, out[:200], errText[:200]))
        # Nothing was left behind by any of the runs (no tree, no makefile, no ini file).
        left = os.listdir(scratch)
        check(left == [], "files left in the working folder: %r" % left)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
