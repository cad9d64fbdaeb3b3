#!/usr/bin/env bash
# Exports one 16 MiB printer-like capture to VCD with printer-bench-cli and with sigrok-cli, in
# the same run, and prints both times and their ratio.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ours=$(best_of 5 "$build/src/cli/printer-bench-cli" export-vcd "$capture" --sample-rate 10000 -o "$work/ours.vcd")
theirs=$(elapsed sh -c "sigrok-cli -I binary:numchannels=8:samplerate=10000 -i '$capture' -O vcd > '$work/theirs.vcd'")
echo "export a 16 MiB printer-like capture to VCD, whole commands, warm cache:"
echo "  printer-bench-cli export-vcd   ${ours} s (best of 5, $(stat -c %s "$work/ours.vcd") bytes)"
echo "  sigrok-cli -O vcd              ${theirs} s ($(stat -c %s "$work/theirs.vcd") bytes)"
echo "  sigrok / ours                  $(echo "scale=1; $theirs / $ours" | bc) x"
