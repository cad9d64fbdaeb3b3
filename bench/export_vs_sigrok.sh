#!/usr/bin/env bash
# Exports one 16 MiB printer-like capture to VCD with printer-bench-cli (at its default
# timescale and at 10 kHz) and with sigrok-cli, in the same run, and prints the times and ratios.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
cli="$build/src/cli/printer-bench-cli"
ours=$(best_of 5 "$cli" export-vcd "$capture" -o "$work/ours.vcd")
ours10k=$(best_of 5 "$cli" export-vcd "$capture" --sample-rate 10000 -o "$work/ours10k.vcd")
theirs=$(elapsed sh -c "sigrok-cli -I binary:numchannels=8:samplerate=10000 -i '$capture' -O vcd > '$work/theirs.vcd'")
echo "export a 16 MiB printer-like capture to VCD, whole commands, warm cache:"
echo "  printer-bench-cli export-vcd   ${ours} s (best of 5, default timescale $(sed -n 's/^\$timescale \(.*\) \$end$/\1/p' "$work/ours.vcd"), $(stat -c %s "$work/ours.vcd") bytes)"
echo "  ... --sample-rate 10000        ${ours10k} s (best of 5, $(stat -c %s "$work/ours10k.vcd") bytes)"
echo "  sigrok-cli -O vcd              ${theirs} s ($(stat -c %s "$work/theirs.vcd") bytes)"
echo "  sigrok / ours                  $(echo "scale=1; $theirs / $ours" | bc) x (default), $(echo "scale=1; $theirs / $ours10k" | bc) x (10 kHz)"
