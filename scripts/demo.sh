#!/usr/bin/env bash
# Set-up, build, and the main job on a bundled example.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
dir=$(bash "$root/scripts/build.sh" normal)
# Until the VCD conversion exists, the main job explains a message of the bundled
# catalog with the message explanation program.
"$dir/bin/mundle" -full 17
