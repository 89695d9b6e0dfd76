#!/usr/bin/env bash
# Set-up, build, and the main job on a bundled example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
dir=$(bash "$root/scripts/build.sh" normal)
# Until the first program lands, the main job is the library tests.
ctest --test-dir "$dir" --output-on-failure -j "$(nproc)" --no-tests=error
