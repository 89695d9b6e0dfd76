#!/usr/bin/env bash
# Builds the fuzz tree (build-fuzz/: clang, libFuzzer, ASan+UBSan on every library it links)
# and runs the fuzz targets.
#
#   fuzz.sh [-t SECONDS] [-j JOBS] [-O LEVEL] [--build-only] [--list] [TARGET...]
#
#   -t SECONDS    time of each target's run (default 600: a person's run; CI uses less)
#   -j JOBS       targets run at once (default: the number of processors)
#   -O LEVEL      optimisation, 1 (the default, in build-fuzz/) or 0 (in build-fuzz-O0/:
#                 half the build's cost, fewer runs a second; what CI's short runs use)
#   --build-only  builds the programs and their seeds, runs nothing
#   --list        prints the targets' names
#   TARGET...     only these targets (default: all of them)
#
# Each target starts from its seeds (build-fuzz/fuzz/seeds/NAME, made by the build from the
# test data and from real simulator dumps) and from what earlier runs added to its corpus
# (build-fuzz/fuzz/corpus/NAME). Leak detection is on; an input may use at most 1024 MB in
# one allocation and 2048 MB in all, and take at most 10 s. A crash, a leak, a sanitizer
# report, a time-out or running out of memory fails the run: the input is kept under
# build-fuzz/fuzz/findings/NAME/ and its path is printed with the report. Exit status 1
# when a target found something, 2 on a usage or build error.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=600
opt=1
jobs=$(nproc)
build_only=0
list=0
only=()
usage() { sed -n '4,13p' "$0" | sed 's/^# \{0,1\}//'; }
while (($#)); do
  case "$1" in
    -t) seconds=${2:?-t needs a number of seconds}; shift 2 ;;
    -j) jobs=${2:?-j needs a number}; shift 2 ;;
    -O) opt=${2:?-O needs 0 or 1}; shift 2 ;;
    --build-only) build_only=1; shift ;;
    --list) list=1; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "fuzz.sh: unknown option '$1'" >&2; usage >&2; exit 2 ;;
    *) only+=("$1"); shift ;;
  esac
done
[[ $seconds =~ ^[0-9]+$ && $jobs =~ ^[1-9][0-9]*$ ]] ||
  { echo "fuzz.sh: -t and -j take whole numbers" >&2; exit 2; }
case "$opt" in
  1) dir=$root/build-fuzz ;;
  0) dir=$root/build-fuzz-O0 ;;
  *) echo "fuzz.sh: -O takes 0 or 1" >&2; exit 2 ;;
esac

# Optimised a little (a fuzzer spends its time in the code under test) with line tables
# only (reports keep file and line): much cheaper to build than full debug information.
# Only the fuzz programs, the libraries they link and their seeds are built.
echo "== fuzz build: $dir" >&2
CC=clang CXX=clang++ cmake -S "$root" -B "$dir" -DSUITE_FUZZ=ON \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_C_FLAGS_DEBUG=-O$opt -gline-tables-only" \
  "-DCMAKE_CXX_FLAGS_DEBUG=-O$opt -gline-tables-only" >/dev/null ||
  { echo "fuzz.sh: configuring $dir failed" >&2; exit 2; }
cmake --build "$dir" -j "$(nproc)" --target suite_fuzzers >&2 ||
  { echo "fuzz.sh: building the fuzz targets failed" >&2; exit 2; }

fz=$dir/fuzz
declare -A options=()
targets=()
while read -r name opts; do
  [[ -n $name ]] || continue
  targets+=("$name")
  options[$name]=$opts
done <"$fz/targets.txt"
if ((list)); then printf '%s\n' "${targets[@]}"; exit 0; fi
if ((${#only[@]})); then
  for t in "${only[@]}"; do
    [[ -v options[$t] ]] || { echo "fuzz.sh: no fuzz target '$t' (see --list)" >&2; exit 2; }
  done
  targets=("${only[@]}")
fi
((build_only)) && exit 0

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
mkdir -p "$fz/logs"

# One target's run; its log is build-fuzz/fuzz/logs/NAME.log.
run_one() {
  local name=$1 found=$fz/findings/$1 corpus=$fz/corpus/$1 log=$fz/logs/$1.log
  mkdir -p "$found" "$corpus"
  touch "$fz/logs/$name.start"
  # Each run works in a folder of its own, so that temporary files of a target never
  # meet those of another; the folder goes when the run ends.
  local work rc
  work=$(mktemp -d "${TMPDIR:-/tmp}/fuzz_$name.XXXXXX")
  # shellcheck disable=SC2086  # the target's own options are words
  (cd "$work" && TMPDIR=$work "$fz/$name" -max_total_time="$seconds" -timeout=10 \
     -rss_limit_mb=2048 -malloc_limit_mb=1024 -print_final_stats=1 \
     -artifact_prefix="$found/" ${options[$name]} "$corpus" "$fz/seeds/$name") >"$log" 2>&1 &&
    rc=0 || rc=$?
  # Also after a finding: the input that caused it is kept in the findings folder.
  rm -rf "$work"
  return $rc
}

echo "== fuzzing ${#targets[@]} targets for $seconds s each, $jobs at a time" >&2
failed=()
declare -A pids=()
report() {  # name rc
  local log=$fz/logs/$1.log
  if (($2 == 0)); then
    echo "fuzz: $1 ok ($(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo ?) runs)" >&2
  else
    failed+=("$1")
    echo "fuzz: $1 FAILED (exit $2); its report:" >&2
    grep -av '^#[0-9]*\s*\(NEW\|REDUCE\|pulse\|INITED\|RELOAD\)' "$log" | tail -60 >&2
    echo "fuzz: $1: the whole log is $log; the input that failed is kept in:" >&2
    find "$fz/findings/$1" -type f -newer "$fz/logs/$1.start" | sed 's/^/  /' >&2
  fi
}
for name in "${targets[@]}"; do
  while ((${#pids[@]} >= jobs)); do
    wait -n -p done_pid && rc=0 || rc=$?
    report "${pids[$done_pid]}" "$rc"
    unset "pids[$done_pid]"
  done
  run_one "$name" &
  pids[$!]=$name
done
while ((${#pids[@]})); do
  wait -n -p done_pid && rc=0 || rc=$?
  report "${pids[$done_pid]}" "$rc"
  unset "pids[$done_pid]"
done
if ((${#failed[@]})); then
  echo "== fuzzing found problems in: ${failed[*]}" >&2
  exit 1
fi
echo "== fuzzing: all ${#targets[@]} targets ran $seconds s without a finding" >&2
