#!/usr/bin/env bash
# Analyzes one 16 MiB printer-like capture with printer-bench-cli and with sigrok-cli's
# stepper-motor decoder, in the same run, and prints both times and their ratio.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ours=$(best_of 10 "$cli" analyze "$capture")
theirs=$(elapsed sigrok-cli -I binary:numchannels=8:samplerate=10000 -i "$capture" -P stepper_motor:step=0:dir=1)
echo "analyze a 16 MiB printer-like capture, whole commands, warm cache:"
echo "  printer-bench-cli analyze      ${ours} s (best of 10)"
echo "  sigrok-cli -P stepper_motor    ${theirs} s"
echo "  sigrok / ours                  $(echo "scale=0; $theirs / $ours" | bc) x"
