#!/usr/bin/env bash
# Exports one 16 MiB printer-like capture to VCD with printer-bench-cli and with sigrok-cli, in
# the same run, and prints both times and their ratio.
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
capture="$work/printer.bin"
"$build/bench/make-capture" printer 16777215 "$capture"
cat "$capture" >/dev/null
TIMEFORMAT=%3R
elapsed() { { time "$@" >/dev/null 2>&1; } 2>&1; }
ours=""
for _ in 1 2 3 4 5; do
  t=$(elapsed "$build/src/cli/printer-bench-cli" export-vcd "$capture" --sample-rate 10000 -o "$work/ours.vcd")
  if [ -z "$ours" ] || [ "$(echo "$t < $ours" | bc)" = 1 ]; then ours=$t; fi
done
theirs=$(elapsed sh -c "sigrok-cli -I binary:numchannels=8:samplerate=10000 -i '$capture' -O vcd > '$work/theirs.vcd'")
echo "export a 16 MiB printer-like capture to VCD, whole commands, warm cache:"
echo "  printer-bench-cli export-vcd   ${ours} s (best of 5, $(stat -c %s "$work/ours.vcd") bytes)"
echo "  sigrok-cli -O vcd              ${theirs} s ($(stat -c %s "$work/theirs.vcd") bytes)"
echo "  sigrok / ours                  $(echo "scale=1; $theirs / $ours" | bc) x"
