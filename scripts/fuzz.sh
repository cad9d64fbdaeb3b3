#!/usr/bin/env bash
# Builds the libFuzzer targets with clang into build-fuzz/ (or $PRINTER_BENCH_FUZZ_BUILD) and
# runs them.
#
#   scripts/fuzz.sh TARGET SECONDS   one target for that long, e.g. scripts/fuzz.sh vcd_fuzz 600
#   scripts/fuzz.sh all SECONDS      every target in turn (CI runs "all 20")
#   scripts/fuzz.sh list             the targets
#
# Each run starts from the seed corpus in fuzz/corpus/TARGET (so every regression case there is
# tried first) and adds what it finds to build-fuzz/corpus/TARGET, outside the repository. A
# crash leaves its input in build-fuzz/artifacts/ and fails the run: once mended, copy that file
# into fuzz/corpus/TARGET as a regression case. For each target the script prints how long it
# ran and how many inputs it tried.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PRINTER_BENCH_FUZZ_BUILD:-$root/build-fuzz}"
targets=(capture_reader_fuzz analyzer_fuzz vcd_fuzz sigrok_fuzz options_fuzz profile_fuzz page_fuzz faults_fuzz watch_fuzz)

if [ "${1:-}" = list ]; then
  printf '%s\n' "${targets[@]}"
  exit 0
fi
if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh TARGET|all SECONDS   (scripts/fuzz.sh list names the targets)" >&2
  exit 2
fi
if [ "$1" = all ]; then
  run=("${targets[@]}")
elif printf '%s\n' "${targets[@]}" | grep -qx "$1"; then
  run=("$1")
else
  echo "fuzz: no target '$1'; scripts/fuzz.sh list names them" >&2
  exit 2
fi
seconds="$2"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPRINTER_BENCH_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_targets -j "$(nproc)"

# Reports of the sanitizers end the run; libFuzzer stops at the first failure.
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p "$build/artifacts"
status=0
for t in "${run[@]}"; do
  mkdir -p "$build/corpus/$t"
  log="$build/$t.log"
  start=$(date +%s)
  if ! "$build/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 -timeout=10 \
      -rss_limit_mb=2048 -artifact_prefix="$build/artifacts/$t-" \
      "$build/corpus/$t" "$root/fuzz/corpus/$t" >"$log" 2>&1; then
    echo "fuzz: $t FAILED; its log: $log" >&2
    tail -n 40 "$log" >&2
    status=1
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  echo "fuzz: $t ran $(($(date +%s) - start)) s, ${runs:-?} inputs tried"
done
exit $status
