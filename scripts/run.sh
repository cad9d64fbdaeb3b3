#!/usr/bin/env bash
# Installs what is missing, builds, and starts the window in the current directory (where it
# writes "Tovrel.log" and "8.dat"). With no device named in PRINTER_BENCH_COM1, a simulated
# board is started and the window records from it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PRINTER_BENCH_BUILD:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
if [ -z "${PRINTER_BENCH_COM1:-}" ]; then
  coproc SIM { exec "$build/src/cli/printer-bench-cli" simulate; }
  sim_pid=$SIM_PID
  trap 'kill "$sim_pid" 2>/dev/null || true' EXIT
  read -r device <&"${SIM[0]}"
  export PRINTER_BENCH_COM1="$device"
  echo "run: no device named in PRINTER_BENCH_COM1; recording from a simulated board on $device" >&2
fi
"$build/src/printer-bench" "$@"
