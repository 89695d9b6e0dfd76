#!/usr/bin/env bash
# real_dumps.sh DATA_DIR OUT_DIR: the VCD files iverilog, ghdl and verilator write for the
# reader's test designs, as fuzz seeds. A simulator that is missing or fails is skipped
# with a note: the seeds are then thinner, the fuzz build still works.
set -uo pipefail
data=$1 out=$2
failed=0
rm -rf "$out" && mkdir -p "$out/work"
cd "$out/work" || exit 1
note() { echo "real_dumps: $1 skipped (see $out/work/$1.log)" >&2; failed=1; }
if command -v iverilog >/dev/null && command -v vvp >/dev/null; then
  { iverilog -o sim "$data/iv_top.v" && vvp sim && mv dump.vcd ../iverilog.vcd; } \
    >iverilog.log 2>&1 || note iverilog
fi
if command -v ghdl >/dev/null; then
  { ghdl -a "$data/gh_top.vhd" && ghdl -e top &&
    ghdl -r top --vcd=../ghdl.vcd --stop-time=250ns; } >ghdl.log 2>&1 || note ghdl
fi
if command -v verilator >/dev/null; then
  # Unoptimised and through ccache when there is one: the model is only run once.
  { OBJCACHE=$(command -v ccache || true) verilator --cc --exe --build -j 2 --trace \
      --trace-structs -MAKEFLAGS 'OPT_FAST=-O0 OPT_SLOW=-O0 OPT_GLOBAL=-O0' \
      --top-module top -o vsim --prefix Vvl_top "$data/vl_top.sv" "$data/vl_main.cpp" &&
    ./obj_dir/vsim ../verilator.vcd; } >verilator.log 2>&1 || note verilator
fi
# The simulators' build products are not seeds; their logs stay when one failed.
cd "$out" && if ((failed)); then rm -rf work/obj_dir; else rm -rf work; fi
touch "$out/stamp"
