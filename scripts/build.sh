#!/usr/bin/env bash
# Configures and builds one tree: build.sh [normal|sanitize]. Prints the build folder.
#   normal    optimised (-O2), assertions off, benchmarks included        -> build/
#   sanitize  AddressSanitizer + UBSan, unoptimised, assertions on, no benchmarks -> build-asan/
# SUITE_DEBUG_INFO picks the debug information: full (the default), lines (line tables only:
# enough for sanitizer reports and backtraces) or none. The test command builds with less
# of it, which makes compiling and linking much cheaper.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
kind=${1:-normal}
case "${SUITE_DEBUG_INFO:-full}" in
  full)  g=-g ;;
  lines) g=-g1 ;;
  none)  g= ;;
  *) echo "build.sh: SUITE_DEBUG_INFO must be full, lines or none" >&2; exit 2 ;;
esac
case "$kind" in
  normal)   dir=$root/build
            flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo
                   "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 $g -DNDEBUG"
                   "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 $g -DNDEBUG") ;;
  sanitize) dir=$root/build-asan
            flags=(-DSUITE_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
                   "-DCMAKE_C_FLAGS_DEBUG=-O0 $g" "-DCMAKE_CXX_FLAGS_DEBUG=-O0 $g") ;;
  *) echo "build.sh: unknown build kind '$kind'" >&2; exit 2 ;;
esac
cmake -S "$root" -B "$dir" "${flags[@]}" >&2
cmake --build "$dir" -j "$(nproc)" >&2
echo "$dir"
