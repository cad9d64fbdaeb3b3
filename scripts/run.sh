#!/usr/bin/env bash
# Installs what is missing, builds the window and the companion (not the tests), and starts the
# window in the current directory (where it writes "Tovrel.log" and "8.dat"). With no device
# named in PRINTER_BENCH_COM1, a simulated board is started and the window records from it;
# when the window closes, the board's summary (bytes sent and lost) is passed on.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PRINTER_BENCH_BUILD:-$root/build}"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "run: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are empty): start it" \
       "from a desktop session, or set QT_QPA_PLATFORM=offscreen to run it unseen" >&2
  exit 1
fi
"$root/scripts/setup.sh"
"$root/scripts/build.sh" printer-bench printer-bench-cli printer-bench-render
sim_pid=
if [ -z "${PRINTER_BENCH_COM1:-}" ]; then
  summary="$(mktemp)"
  coproc SIM { exec "$build/bin/printer-bench-cli" simulate 2>"$summary"; }
  sim_pid=$SIM_PID
  trap 'kill "$sim_pid" 2>/dev/null || true; rm -f "$summary"' EXIT
  read -r device <&"${SIM[0]}"
  export PRINTER_BENCH_COM1="$device"
  echo "run: no device named in PRINTER_BENCH_COM1; recording from a simulated board on $device" >&2
fi
status=0
"$build/bin/printer-bench" "$@" || status=$?
if [ -n "$sim_pid" ]; then
  kill -TERM "$sim_pid" 2>/dev/null || true
  wait "$sim_pid" 2>/dev/null || true
  sed 's/^/run: simulated board: /' "$summary" >&2
fi
exit "$status"
