#!/usr/bin/env bash
# Long runs from the command line: analyze of a 1 GiB printer-like capture from the page cache
# in each format (time, rate, resident memory), check of it beside analyze --summary (only
# these with "check" after the build folder; also with --junit, which hashes the capture as it
# is read), and record from a flooded pseudo-terminal
# against cat on the same device in the same run, then record at the line's pace (its CPU).
set -euo pipefail
build="$1"
cli="$build/bin/printer-bench-cli"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
capture="$work/printer.bin"
size=${LONG_RUN_BYTES:-$((1 << 30))}
"$build/bench/make-capture" printer "$size" "$capture"
cat "$capture" >/dev/null
# measure COMMAND...: "seconds max-resident-KiB user-seconds system-seconds" of one run, its
# output dropped.
measure() {
  /usr/bin/time -o "$work/time" -f "%e %M %U %S" "$@" >/dev/null 2>&1 || true
  tail -1 "$work/time"
}
# row LABEL COMMAND...: the best of 3 runs of the command: time, rate and resident memory.
row() {
  local label="$1" best="" bestkib=0 s kib
  shift
  for _ in 1 2 3; do
    read -r s kib _ _ < <(measure "$@")
    if [ -z "$best" ] || [ "$(echo "$s < $best" | bc)" = 1 ]; then best=$s; bestkib=$kib; fi
  done
  printf '  %-20s %6.2f s  %5.2f GB/s  %4d MiB resident\n' "$label" "$best" \
    "$(echo "scale=2; $size / $best / 1000000000" | bc)" $((bestkib / 1024))
}
echo "analyze a $size-byte printer-like capture, warm cache (best of 3):"
for args in "--format text" "--format csv" "--format json" "--summary"; do
  row "$args" "$cli" analyze $args "$capture"
done
# check of the same capture against a profile that uses every rule: the first power cycle's
# changes in order (the rest skipped), the step rate, pauses, steps without power, net steps
# and the length.
cp "$(dirname "${BASH_SOURCE[0]}")/board-rules.toml" "$work/board.toml"
echo "check against that profile ($("$cli" check --profile "$work/board.toml" "$capture" | tail -1)), beside analyze --summary:"
row "analyze --summary" "$cli" analyze --summary "$capture"
row "check --profile P" "$cli" check --profile "$work/board.toml" "$capture"
# With the record of the attempt: the capture's SHA-256 made beside the check, as it is read.
row "check ... --junit F" "$cli" check --profile "$work/board.toml" --junit "$work/run.xml" "$capture"
[ "${2:-}" != check ] || exit 0

# flood READER...: the simulator floods the capture into a fresh pseudo-terminal, whose path
# replaces DEVICE in the reader's arguments; prints "seconds resident-KiB bytes-received".
flood() {
  local fifo="$work/go" out="$work/sim.out"
  rm -f "$fifo" "$out" "$work/received"
  mkfifo "$fifo"
  exec 3<>"$fifo" # opened both ways, so neither side's open waits for the other
  "$cli" simulate --flood --file "$capture" --wait-for-enter <"$fifo" >"$out" 2>&1 &
  local sim=$!
  until [ -s "$out" ]; do sleep 0.05; done
  local device
  device="$(head -1 "$out")"
  local args=()
  for a in "$@"; do args+=("${a//DEVICE/$device}"); done
  "${args[@]}" >"$work/received" 2>"$work/reader.err" &
  local reader=$!
  sleep 0.3 # the reader has opened the line (record also purges it)
  local start end
  start=$(date +%s.%N)
  echo >&3
  wait "$reader" || true
  end=$(date +%s.%N)
  exec 3>&-
  wait "$sim" || true
  echo "$(echo "$end - $start" | bc) $(stat -c %s "$work/received")"
}
echo "record from a flooded pseudo-terminal, $size bytes, against cat on the same device"
echo "(each the best of 3, taken in turns; the times include opening and closing the line):"
cat_s="" rec_s=""
for _ in 1 2 3; do
  read -r s bytes < <(flood cat DEVICE)
  if [ -z "$cat_s" ] || [ "$(echo "$s < $cat_s" | bc)" = 1 ]; then cat_s=$s cat_bytes=$bytes; fi
  read -r s bytes < <(flood /usr/bin/time -o "$work/rectime" -f "%M" "$cli" record --device DEVICE -o -)
  cmp -s "$work/received" "$capture" && same=yes || same=NO
  if [ -z "$rec_s" ] || [ "$(echo "$s < $rec_s" | bc)" = 1 ]; then
    rec_s=$s rec_bytes=$bytes rec_same=$same rec_kib=$(tail -1 "$work/rectime")
  fi
done
printf '  cat DEVICE > FILE       %6.2f s  %6.1f MB/s  %d bytes\n' "$cat_s" "$(echo "$cat_bytes / $cat_s / 1000000" | bc -l)" "$cat_bytes"
printf '  record -o - > FILE      %6.2f s  %6.1f MB/s  %d bytes, equal to what was sent: %s, %d MiB resident\n' \
  "$rec_s" "$(echo "$rec_bytes / $rec_s / 1000000" | bc -l)" "$rec_bytes" "$rec_same" $((rec_kib / 1024))
printf '  record / cat            %6.2f x throughput\n' "$(echo "($rec_bytes / $rec_s) / ($cat_bytes / $cat_s)" | bc -l)"

echo "record at the line's pace for 20 s:"
"$cli" simulate --bytes 220000 >"$work/pace.out" 2>&1 &
sim=$!
until [ -s "$work/pace.out" ]; do sleep 0.05; done
read -r s kib user sys < <(measure "$cli" record --device "$(head -1 "$work/pace.out")" --duration 20 -o "$work/pace.dat")
wait "$sim" || true
printf '  %d bytes in %s s, CPU %s s user + %s s system: %.2f %% of one core, %d MiB resident\n' \
  "$(stat -c %s "$work/pace.dat")" "$s" "$user" "$sys" "$(echo "($user + $sys) * 100 / $s" | bc -l)" $((kib / 1024))
