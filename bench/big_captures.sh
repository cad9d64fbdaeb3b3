#!/usr/bin/env bash
# A 1 GiB printer-like capture (the 16 MiB one 64 times) through export-vcd, export-sr and
# render --overview, each timed with its peak resident memory, beside sigrok-cli's VCD output of
# the 16 MiB capture and ours of the same, in the same run.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
big="$work/big.bin"
for _ in $(seq 64); do cat "$capture"; done > "$big"
cat "$big" >/dev/null
# peak COMMAND...: "SECONDS s, PEAK MiB peak" of one run.
peak() {
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" >/dev/null 2>&1
  read -r s kib < "$work/time"
  echo "$s s, $((kib / 1024)) MiB peak"
}
echo "a 1 GiB printer-like capture, whole commands, warm cache (goal: at most 64 MiB resident):"
echo "  export-vcd -o F          $(peak "$cli" export-vcd "$big" -o "$work/big.vcd") ($(stat -c %s "$work/big.vcd") bytes)"
rm -f "$work/big.vcd"
echo "  export-sr -o F           $(peak "$cli" export-sr "$big" -o "$work/big.sr") ($(stat -c %s "$work/big.sr") bytes)"
rm -f "$work/big.sr"
echo "  render --overview        $(peak "$cli" render "$big" --overview -o "$work/big.png")"
echo "  render --position (end)  $(peak "$cli" render "$big" --position $(( $(stat -c %s "$big") - 314 )) -o "$work/end.png")"
ours=$(best_of 3 sh -c "'$cli' export-vcd '$capture' > '$work/ours.vcd'")
theirs=$(elapsed sh -c "sigrok-cli -I binary:numchannels=8:samplerate=10000 -i '$capture' -O vcd > '$work/theirs.vcd'")
echo "the 16 MiB capture to VCD, same run:"
echo "  printer-bench-cli export-vcd > F   ${ours} s (best of 3)"
echo "  sigrok-cli -O vcd > F              ${theirs} s"
echo "  sigrok / ours                      $(echo "scale=1; $theirs / $ours" | bc) x (goal: at least 10 x)"
