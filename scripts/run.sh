#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PRINTER_BENCH_BUILD:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "$build/src/printer-bench" "$@"
