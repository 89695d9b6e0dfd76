#!/usr/bin/env bash
# Set-up, then every test in the normal build and in the AddressSanitizer+UBSan build, then
# a short run of every fuzz target (scripts/fuzz.sh; a finding fails the test).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
start=$SECONDS
for kind in normal sanitize; do
  # Line tables only: sanitizer reports keep their file and line, the build is much cheaper.
  dir=$(SUITE_DEBUG_INFO=lines bash "$root/scripts/build.sh" "$kind")
  echo "== $kind build: running tests"
  ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --no-tests=error --timeout 600
done
# Unoptimised, the fuzz build costs half as much; for runs this short that matters more
# than the fuzzers' speed.
echo "== fuzz build: running every fuzz target for 10 s"
bash "$root/scripts/fuzz.sh" -O 0 -t 10
echo "== all tests passed in $((SECONDS - start)) s"
