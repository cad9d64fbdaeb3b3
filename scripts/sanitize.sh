#!/usr/bin/env bash
# Builds printer-bench with AddressSanitizer and UndefinedBehaviorSanitizer into its own build
# folder (build-asan/, beside $PRINTER_BENCH_BUILD when that is set) and runs the test suite
# there. Fails on any report, also one from a program that a test started and whose exit status
# the test does not look at: every report is written to a file, and any file fails the run.
# Extra arguments go to ctest. Skipped here: the tests labelled "kernel-bound", which spend their
# time in the kernel (reading a 4 GiB file) where the sanitizers see nothing, and the one test that uses
# up a process's file descriptors on purpose: the sanitizers need a descriptor to look at memory
# and to symbolize (and so to apply a suppression), and without one they report libstdc++'s
# own std::regex as a type mismatch.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PRINTER_BENCH_BUILD:-$root/build}-asan"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPRINTER_BENCH_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$(nproc)"

reports="$(mktemp -d)"
trap 'rm -rf "$reports"' EXIT
export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:log_path=$reports/asan:log_exe_name=1"
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$reports/ubsan:log_exe_name=1"
status=0
(cd "$build" && ctest --output-on-failure -j "$(nproc)" -LE kernel-bound \
  -E '^PortTest\.WithoutADescriptorForItsReaderTheOpenFailsWithTheReason$' "$@") || status=1
# The leak checker stops every thread of a process at its exit to read their registers; a
# thread that ends at that moment cannot be read, and the checker says so in a line and goes on
# (at worst it then reports a leak that is none, in a report of its own). A file that says only
# that is no finding.
for f in "$reports"/*; do
  [ -e "$f" ] || continue
  if ! grep -qv 'Unable to get registers from thread' "$f"; then
    echo "sanitize: note from $(basename "$f"): $(head -1 "$f")" >&2
    rm -f "$f"
  fi
done
if compgen -G "$reports/*" >/dev/null; then
  echo "sanitize: the sanitizers reported:" >&2
  for f in "$reports"/*; do
    echo "--- $(basename "$f")" >&2
    cat "$f" >&2
  done
  status=1
fi
exit $status
