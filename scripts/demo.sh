#!/usr/bin/env bash
# Set-up, build, and the main job on a bundled example: the value dump of a small design
# (examples/counter.vcd, written by a simulator from examples/counter.v) is converted to a
# ZVX waveform log with ferrow and dumped back as text with dovlet.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
dir=$(bash "$root/scripts/build.sh" normal)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$dir/bin/ferrow" "$root/examples/counter.vcd" "$work/counter.zvx"
"$dir/bin/dovlet" "$work/counter.zvx"
