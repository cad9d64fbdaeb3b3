#!/usr/bin/env bash
# The README's run command: plain words without a display; with one (here offscreen), the window
# records from the simulated board, and once it is closed the board's summary is passed on: a
# normal close loses nothing.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export PRINTER_BENCH_BUILD="$1"
work="$(mktemp -d)"
run=
trap '[ -n "$run" ] && kill "$run" 2>/dev/null; rm -rf "$work"' EXIT
cd "$work"

if out="$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/scripts/run.sh" 2>&1)"; then
  echo "run.sh without a display succeeded"; exit 1
fi
grep -q "QT_QPA_PLATFORM=offscreen" <<<"$out" || { echo "unexpected: $out"; exit 1; }
[ ! -e Tovrel.log ] || { echo "a window was started without a display"; exit 1; }

env -u PRINTER_BENCH_COM1 QT_QPA_PLATFORM=offscreen "$root/scripts/run.sh" >out.txt 2>&1 &
run=$!
window=
for _ in $(seq 1200); do
  window="$(pgrep -P "$run" -x printer-bench || true)"
  # The window is up once its creation is in the journal.
  if [ -n "$window" ] && [ -e Tovrel.log ] && grep -aq "115200" Tovrel.log; then break; fi
  sleep 0.1
done
[ -n "$window" ] || { echo "no window started:"; cat out.txt; exit 1; }
kill -TERM "$window"
status=0
wait "$run" || status=$?
run=
[ "$status" -eq 0 ] || { echo "run.sh exited with $status:"; cat out.txt; exit 1; }
# The bytes the board sent after the window closed its port reached nobody: none was lost.
grep -Eq "^run: simulated board: sent [0-9]+ bytes, lost 0 bytes$" out.txt ||
  { echo "no summary, or bytes lost:"; cat out.txt; exit 1; }
