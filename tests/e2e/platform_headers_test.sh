#!/usr/bin/env bash
# The header check (scripts/check_platform_headers.sh) on small planted trees: a clean tree
# passes; each planted include fails it with its file, line and header, and only that one.
set -euo pipefail
check=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d "${TMPDIR:-/tmp}/platform_headers.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0

# A tree that passes: system headers in the platform layer, in the two allowed files and
# in tests/ and bench/; standard and string headers anywhere; a commented-out include.
clean_tree() {
    rm -rf "$work/tree"
    mkdir -p "$work/tree"/{src/platform,src/base,tools/sv_tandem_vpi,tools/tolbek,tests/base,bench}
    cd "$work/tree"
    printf '#include <unistd.h>\n#include <sys/stat.h>\n' > src/platform/file_ops.cpp
    printf '#include <cstdio>\n#include <strings.h>\n#include <stdio_ext.h>\n// #include <unistd.h>\n#include "sys/stat.h"\n' > src/base/a.cpp
    printf '#include <spawn.h>\n#include <sys/wait.h>\n' > tools/sv_tandem_vpi/sv_tandem_vpi.cpp
    printf '#include <unistd.h>\n' > tools/tolbek/accessor.c
    printf '#include <unistd.h>\n' > tests/base/a_test.cpp
    printf '#include <pthread.h>\n' > bench/b.cpp
}

expect() {  # expect NAME STATUS EXPECTED-STDERR-LINE (empty: none)
    local name=$1 want_status=$2 want=$3 status=0
    bash "$check" "$work/tree" > "$work/out" 2> "$work/err" || status=$?
    if [ "$status" != "$want_status" ]; then
        echo "FAIL $name: status $status, expected $want_status"; cat "$work/err"; failures=$((failures + 1))
        return
    fi
    if [ -n "$want" ] && ! grep -qxF "$want" "$work/err"; then
        echo "FAIL $name: no line '$want' in:"; cat "$work/err"; failures=$((failures + 1))
        return
    fi
    if [ "$want_status" = 1 ] && [ "$(wc -l < "$work/err")" != 1 ]; then
        echo "FAIL $name: more than the planted offence:"; cat "$work/err"; failures=$((failures + 1))
        return
    fi
    echo "ok $name"
}

clean_tree
expect clean 0 ""

# name | file | content | expected offence
while IFS='|' read -r name file content want; do
    clean_tree
    mkdir -p "$(dirname "$file")"
    printf "$content" > "$file"
    expect "$name" 1 "$want"
done <<'CASES'
unistd in a library|src/base/b.cpp|#include <cstdio>\n\n#include <unistd.h>\n|src/base/b.cpp:3: <unistd.h> is included outside src/platform; call the platform layer instead
sys header in a header|src/zvx/x.h|#pragma once\n#include <sys/mman.h>\n|src/zvx/x.h:2: <sys/mman.h> is included outside src/platform; call the platform layer instead
spaced directive|tools/grist/g.cpp|  #  include   <pwd.h>\n|tools/grist/g.cpp:1: <pwd.h> is included outside src/platform; call the platform layer instead
network header in C|src/remote/r.c|#include <arpa/inet.h>\n|src/remote/r.c:1: <arpa/inet.h> is included outside src/platform; call the platform layer instead
allowed name elsewhere|tools/other/sv_tandem_vpi.cpp|#include <spawn.h>\n|tools/other/sv_tandem_vpi.cpp:1: <spawn.h> is included outside src/platform; call the platform layer instead
platform-like folder|src/platformx/p.cpp|#include <fcntl.h>\n|src/platformx/p.cpp:1: <fcntl.h> is included outside src/platform; call the platform layer instead
CASES

# A path with a blank in it.
clean_tree
mkdir -p "src/my lib"
printf '#include <dirent.h>\n' > "src/my lib/d.cpp"
expect "blank in path" 1 "src/my lib/d.cpp:1: <dirent.h> is included outside src/platform; call the platform layer instead"

[ "$failures" = 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo "all cases passed"
