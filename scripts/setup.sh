#!/usr/bin/env bash
# Installs, from Debian, whatever the build and the tests need and the machine lacks.
set -euo pipefail
pkgs=(build-essential cmake pkg-config ccache python3
      googletest libgtest-dev libgmock-dev libbenchmark-dev
      tcl8.6 tcl8.6-dev tk8.6 tk8.6-dev zlib1g-dev libsqlite3-dev sqlite3
      libssl-dev openssl libxml2-dev libxml2-utils libxslt1-dev xsltproc tcllib
      xvfb xauth iverilog verilator ghdl gtkwave)
# ZVX block coder: zstd as a benchmark peer, clang's libFuzzer for the decoder fuzzer.
pkgs+=(libzstd-dev clang libclang-rt-14-dev)
# Vector operator benchmark: GMP's mpn layer as the peer (bench/ only).
pkgs+=(libgmp-dev)
# State-machine reader benchmark: the graph tool's parser as the peer.
pkgs+=(graphviz)
# CRC-32C tests: crcmod as the reference.
pkgs+=(python3-crcmod)
# State-machine EPS export tests: the PostScript interpreter checks the files.
pkgs+=(ghostscript)
# Waveform expression grammar: the parser generator builds its tables.
pkgs+=(bison)
# State-machine widget: the "Arial" face on screen, and screenshots of the widget in tests.
pkgs+=(fonts-liberation2 imagemagick)
# State-machine SVG export tests: the exported page rendered to PNG.
pkgs+=(librsvg2-bin)
missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
