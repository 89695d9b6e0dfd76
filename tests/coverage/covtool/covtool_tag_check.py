#!/usr/bin/env python3
"""Checks the tag command end to end through covtool on database files written by the
token-form writer: display, tagging saved to a new file and read back, a context path,
a refused option, and the replay of command texts with missing and generic links."""
import os
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
failures = []


def run(*args):
    p = subprocess.run([TOOL, *args], capture_output=True)
    return p.returncode, p.stdout.decode("latin-1"), p.stderr.decode("latin-1")


def check(name, cond, detail=""):
    if not cond:
        failures.append(f"{name}: {detail}")


with tempfile.TemporaryDirectory(prefix="covtool_tag_") as d:
    sample = os.path.join(d, "sample.cdb")
    rc, out, err = run("sample", sample)
    check("sample", rc == 0, err)

    # --- display, tagging, reading back -----------------------------------------------
    rc, out, err = run("tag", sample, "--", "-path", "/top/u_sub")
    check("display", rc == 0 and out == '/top/u_sub [COVREX_INSTANCE]: "needs-review"  \nresult 3\n',
          repr(out + err))
    rc, out, err = run("tag", sample, "--", "-path", "/top")
    check("display untagged", rc == 0 and out == "/top [COVREX_INSTANCE] (no tags)\nresult 3\n",
          repr(out + err))

    tagged = os.path.join(d, "tagged.cdb")
    rc, out, err = run("tag", sample, "--save", tagged, "--", "-tagn", "T1", "-weight", "4",
                       "-path", "top/u_sub")
    check("tag", rc == 0 and out == "result 3\n", repr(out + err))
    rc, out, err = run("tag", tagged, "--", "-path", "/top/u_sub")
    # The newest tag first, in the file as in the database it was saved from.
    check("tag read back", rc == 0 and
          out == '/top/u_sub [COVREX_INSTANCE]: "T1" Weight=4, "needs-review"  \nresult 3\n',
          repr(out + err))
    rc, out, err = run("tag", tagged, "--", "-tagmatch", "T*", "-path", "/top", "/top/u_sub")
    check("tag filter", rc == 0 and out.startswith("/top/u_sub ") and out.count("\n") == 2,
          repr(out + err))

    untagged = os.path.join(d, "untagged.cdb")
    rc, out, err = run("tag", tagged, "--save", untagged, "--", "-delete", "-tagname", "T1",
                       "-path", "/top/u_sub")
    rc, out, err = run("tag", untagged, "--", "-path", "/top/u_sub")
    check("delete read back", out == '/top/u_sub [COVREX_INSTANCE]: "needs-review"  \nresult 3\n',
          repr(out + err))

    # Bins: the items take the tag, their scope does not; the file keeps it.
    binned = os.path.join(d, "binned.cdb")
    rc, out, err = run("tag", sample, "--save", binned, "--", "-tagn", "BT", "-bins",
                       "-recursive", "-path", "/top/fsm/states")
    check("tag bins", rc == 0 and out == "result 3\n", repr(out + err))
    rc, out, err = run("tag", binned, "--", "-bins", "-recursive", "-path", "/top/fsm/states")
    check("bins read back", out == '/top/fsm/states/IDLE [COVREX_FSMBIN]: "BT"  \n'
          '/top/fsm/states/BUSY [COVREX_FSMBIN]: "BT"  \nresult 3\n', repr(out + err))
    rc, out, err = run("tag", binned, "--", "-path", "/top/fsm/states")
    check("bins scope untagged", out == "/top/fsm/states [COVREX_UNKNOWN] (no tags)\nresult 3\n",
          repr(out + err))
    rc, out, err = run("tag", binned, "--", "-tagmatch", "BT", "-bins", "-recursive", "-path", "/top")
    check("bins tag filter", out.count("[COVREX_FSMBIN]") == 2 and out.count("\n") == 3,
          repr(out + err))

    rc, out, err = run("tag", sample, "--context", "/top", "--", "-tagn", "C", "-path", "u_sub")
    check("context", rc == 0 and out == "result 3\n", repr(out + err))

    # --- refusals and misses -----------------------------------------------------------
    rc, out, err = run("tag", sample, "--", "-tag", "X", "-path", "/top")
    check("refused", rc == 0 and "Invalid option '-tag'." in out and out.count("Usage:\n") == 1
          and out.endswith("result 1\n"), repr(out + err))
    rc, out, err = run("tag", sample, "--", "-delete", "-path", "top")
    check("delete without name", out == "The -delete option requires that tag name(s) be given "
          "with -tagname.\nresult 1\n", repr(out + err))
    rc, out, err = run("tag", sample, "--", "-tagn", "X", "-path", "/top/nosuch")
    check("no match", out == "No matching paths\nresult 2\n", repr(out + err))
    rc, out, err = run("tag", sample, "--")
    check("no arguments", out == "result 0\n", repr(out + err))
    rc, out, err = run("tag", os.path.join(d, "absent.cdb"), "--", "-path", "/top")
    check("unreadable database", rc == 1 and out == "" and err != "", repr(out + err))
    check("driver usage", run("tag", sample)[0] == 2 and run("replay", sample)[0] == 2)

    # --- replay ------------------------------------------------------------------------
    rc, out, err = run("replay", sample, "-tagn A -path /top/u_sub; -tagn B -path /top/gone")
    check("replay", rc == 0 and out ==
          "===== Testplan item: work.top\n(Tag command: -tagn B -path /top/gone )\n"
          "No matching paths\ncommands 2 missing 1\n/top/gone\n", repr(out + err))

    missed = os.path.join(d, "missed.cdb")
    rc, out, err = run("replay", sample, '-tagn A -path "/top/gone too"', "--save", missed)
    check("replay quoted", out.endswith("commands 1 missing 1\n/top/gone too\n"), repr(out + err))
    rc, out, err = run("replay", missed, "-tagn A -path /top/u_sub")
    check("replay clears missing", rc == 0 and out == "commands 1 missing 0\nnone\n",
          repr(out + err))

    generic = os.path.join(d, "generic.cdb")
    rc, out, err = run("replay", sample, "-tagn A -path /top/u_sub;-tagn A -path /top/gone",
                       "--generic", "1:3:4:cov1;", "--save", generic)
    # The placeholder bins stand for the link; the command's own text is still shown.
    check("replay generic", out == "===== Testplan item: work.top\n(Tag command: -tagn A -path "
          "/top/gone )\nNo matching paths\ncommands 2 missing 0\nnone\n", repr(out + err))
    rc, out, err = run("dump", generic)
    for i in range(3):
        check(f"generic item {i}", f"cov1[{i}]" in out, out[-2000:])
    check("generic scopes", "#TestplanGenericCoverage#" in out and "GenericCvp" in out, out[-2000:])

    for bad in ("1:3:99:cov1;", "1:-3:4:cov1;", "1:100001:4:cov1;", "1:3:4:cov1"):
        rc, out, err = run("replay", sample, "-tagn A -path /top/u_sub;-tagn A -path /top/gone",
                           "--generic", bad)
        check(f"bad generic {bad}", rc == 0 and out.endswith("commands 2 missing 1\n/top/gone\n"),
              repr(out + err))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("covtool tag checks passed")
