#!/usr/bin/env bash
# Set-up, then every test in the normal build and in the AddressSanitizer+UBSan build.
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
echo "== all tests passed in $((SECONDS - start)) s"
