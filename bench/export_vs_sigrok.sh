#!/usr/bin/env bash
# Exports one 16 MiB printer-like capture to VCD with printer-bench-cli (at its default
# timescale and at 10 kHz) and with sigrok-cli, in the same run, and prints the times and ratios.
# sigrok-cli writes to standard output, redirected to a file; ours is timed the same way, and
# with -o, which also syncs the file to disk before it takes the target's place.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
ours=$(best_of 5 sh -c "'$cli' export-vcd '$capture' > '$work/ours.vcd'")
ours10k=$(best_of 5 sh -c "'$cli' export-vcd '$capture' --sample-rate 10000 > '$work/ours10k.vcd'")
oursFile=$(best_of 5 "$cli" export-vcd "$capture" -o "$work/ours-o.vcd")
theirs=$(elapsed sh -c "sigrok-cli -I binary:numchannels=8:samplerate=10000 -i '$capture' -O vcd > '$work/theirs.vcd'")
ratio() { echo "scale=1; $theirs / $1" | bc; }
echo "export a 16 MiB printer-like capture to VCD, whole commands, warm cache:"
echo "  printer-bench-cli export-vcd > F   ${ours} s (best of 5, default timescale $(sed -n 's/^\$timescale \(.*\) \$end$/\1/p' "$work/ours.vcd"), $(stat -c %s "$work/ours.vcd") bytes)"
echo "  ... --sample-rate 10000 > F        ${ours10k} s (best of 5, $(stat -c %s "$work/ours10k.vcd") bytes)"
echo "  ... -o F (synced, then renamed)    ${oursFile} s (best of 5)"
echo "  sigrok-cli -O vcd > F              ${theirs} s ($(stat -c %s "$work/theirs.vcd") bytes)"
echo "  sigrok / ours                      $(ratio "$ours") x (default), $(ratio "$ours10k") x (10 kHz), $(ratio "$oursFile") x (-o)"
