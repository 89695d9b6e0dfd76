#!/usr/bin/env bash
# Fails when a file under src/ or tools/ outside src/platform includes a header of the
# system interface (POSIX and Linux headers that declare system calls): such calls go
# through the platform layer, which is where a fault can be injected and where a port
# starts. tests/ and bench/ are not scanned: they drive real processes, files and signals
# as users do. Header-only string and stdio extensions (strings.h, stdio_ext.h) declare
# no system calls and are not counted.
#
# Usage: check_platform_headers.sh [ROOT]   (ROOT: the source tree, by default the one
# that holds this script). Prints FILE:LINE: <HEADER> for each offence; exit status 1
# when there is one, 0 when there is none.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"

# The only files outside the platform layer that may include such headers, and why.
allowed=(
    # A plug-in loaded into a simulator that is not ours: it links none of the suite's
    # libraries and starts the C compiler itself.
    tools/sv_tandem_vpi/sv_tandem_vpi.cpp
    # The interface table's accessor: it must not bind to any function whose name is also
    # one of the library's entries, so it links nothing but the C library and calls write.
    tools/tolbek/accessor.c
)

headers='unistd|fcntl|dirent|pthread|dlfcn|pwd|grp|poll|signal|netdb|termios|spawn|glob|sched|semaphore|utime|mqueue|sys/[a-z_/]+|netinet/[a-z_/]+|arpa/[a-z_/]+|linux/[a-z_/]+'
pattern="^[[:space:]]*#[[:space:]]*include[[:space:]]*<(${headers})\.h>"

status=0
for dir in src tools; do
    [ -d "$dir" ] || continue
    while IFS= read -r hit; do
        file=${hit%%:*}
        rest=${hit#*:}
        line=${rest%%:*}
        text=${rest#*:}
        case "$file" in src/platform/*) continue ;; esac
        ok=0
        for a in "${allowed[@]}"; do
            [ "$file" = "$a" ] && ok=1
        done
        [ "$ok" = 1 ] && continue
        header=$(printf '%s\n' "$text" | sed -E 's/.*<([^>]*)>.*/\1/')
        echo "$file:$line: <$header> is included outside src/platform; call the platform layer instead" >&2
        status=1
    done < <(grep -rnE --include='*.c' --include='*.cc' --include='*.cpp' --include='*.h' --include='*.hpp' \
                  "$pattern" "$dir" | LC_ALL=C sort -t: -k1,1 -k2,2n || true)
done
if [ "$status" = 0 ]; then
    echo "no system header outside src/platform"
fi
exit "$status"
