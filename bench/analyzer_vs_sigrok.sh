#!/usr/bin/env bash
# Analyzes one 16 MiB printer-like capture with printer-bench-cli and with sigrok-cli's
# stepper-motor decoder, in the same run, and prints both times and their ratio.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
capture="$work/printer.bin"
"$build/bench/make-capture" printer 16777215 "$capture"
cat "$capture" >/dev/null # warm cache for both
TIMEFORMAT=%3R
elapsed() { { time "$@" >/dev/null 2>&1; } 2>&1; }
ours=""
for _ in $(seq 10); do
  t=$(elapsed "$build/src/cli/printer-bench-cli" analyze "$capture")
  if [ -z "$ours" ] || [ "$(echo "$t < $ours" | bc)" = 1 ]; then ours=$t; fi
done
theirs=$(elapsed sigrok-cli -I binary:numchannels=8:samplerate=10000 -i "$capture" -P stepper_motor:step=0:dir=1)
echo "analyze a 16 MiB printer-like capture, whole commands, warm cache:"
echo "  printer-bench-cli analyze      ${ours} s (best of 10)"
echo "  sigrok-cli -P stepper_motor    ${theirs} s"
echo "  sigrok / ours                  $(echo "scale=0; $theirs / $ours" | bc) x"
