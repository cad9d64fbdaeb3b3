#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test; then builds again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs the suite in that build
# (scripts/sanitize.sh; PRINTER_BENCH_SANITIZE=0 skips it). Extra arguments go to ctest.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PRINTER_BENCH_BUILD:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j "$(nproc)" "$@")
if [ "${PRINTER_BENCH_SANITIZE:-1}" != 0 ]; then
  "$root/scripts/sanitize.sh" "$@"
fi
