#!/usr/bin/env bash
# The scans against reading the file: a 1 GiB printer-like capture in the page cache through
# cat > /dev/null, analyze --summary, check of the run's rules and report -o, each the minimum
# of 3 runs taken in turns, with its peak resident memory; the same for a capture of random bytes
# (where nothing is quiet; 64 MiB, since every sample of it makes a block); export-vcd -o of the
# 16 MiB capture against sigrok-cli's VCD output. Given a second build folder (one of an earlier
# revision), every figure is also taken with that build's program in the same turns.
#
#   bench/scan_speed.sh BUILD [BUILD-BEFORE]
set -euo pipefail
build="$1"
before="${2:-}"
cli="$build/bin/printer-bench-cli"
old="${before:+$before/bin/printer-bench-cli}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
size=${SCAN_BYTES:-$((1 << 30))}
random_size=${SCAN_RANDOM_BYTES:-$((64 << 20))}
"$build/bench/make-capture" printer "$size" "$work/printer.bin"
"$build/bench/make-capture" random "$random_size" "$work/random.bin"
"$build/bench/make-capture" printer 16777215 "$work/p16.bin"
# The rules of a run, every one of them, and the first power cycle's changes in order.
cp "$(dirname "${BASH_SOURCE[0]}")/board-rules.toml" "$work/board.toml"

# once COMMAND...: "SECONDS PEAK-KIB" of one run, its output dropped.
once() {
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/peak" "$@" >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  echo "$(printf "%.3f" "$(echo "$end - $start" | bc)") $(tail -1 "$work/peak")"
}
declare -A best peak
# take KEY COMMAND...: one run, kept when it is the fastest of its key so far.
take() {
  local key="$1" s kib
  shift
  read -r s kib < <(once "$@")
  if [ -z "${best[$key]:-}" ] || [ "$(echo "$s < ${best[$key]}" | bc)" = 1 ]; then
    best[$key]=$s
    peak[$key]=$kib
  fi
}
# commands KIND CAPTURE PROGRAM: the names and command lines measured on a capture.
run_all() {
  local kind="$1" capture="$2"
  cat "$capture" >/dev/null
  for _ in 1 2 3; do
    take "$kind cat" cat "$capture"
    for who in new old; do
      local p=$cli
      [ "$who" = new ] || p=$old
      [ -n "$p" ] || continue
      take "$kind analyze $who" "$p" analyze --summary "$capture"
      take "$kind check $who" "$p" check --profile "$work/board.toml" "$capture"
      take "$kind report $who" "$p" report "$capture" -o "$work/page-$who.html"
      rm -f "$work/page-$who.html"
    done
  done
}
row() {
  local kind="$1" name="$2" label="$3" goal="$4" cat="${best[$1 cat]}" line
  line=$(printf '  %-30s %6.3f s %5.2f x cat %5d MiB peak' "$label" "${best[$kind $name new]}" \
    "$(echo "${best[$kind $name new]} / $cat" | bc -l)" $((peak[$kind $name new] / 1024)))
  if [ -n "$old" ]; then
    line+=$(printf '   before: %6.3f s %5.2f x cat %5d MiB peak' "${best[$kind $name old]}" \
      "$(echo "${best[$kind $name old]} / $cat" | bc -l)" $((peak[$kind $name old] / 1024)))
  fi
  echo "$line  $goal"
}
report_kind() {
  local kind="$1" bytes="$2" a="$3" c="$4" r="$5"
  echo "$kind capture, $bytes bytes in the page cache, minimum of 3 runs taken in turns:"
  printf '  %-30s %6.3f s %5.2f x cat %5d MiB peak\n' "cat > /dev/null" "${best[$kind cat]}" 1 \
    $((peak[$kind cat] / 1024))
  row "$kind" analyze "analyze --summary" "$a"
  row "$kind" check "check --profile (run's rules)" "$c"
  row "$kind" report "report -o F" "$r"
}
run_all printer "$work/printer.bin"
report_kind printer "$size" "(goal: at most 2 x)" "(goal: at most 3 x)" "(goal: at most 5 x)"
# The peak of the program's start alone, which every command's peak above includes.
for _ in 1 2 3; do
  take "start new" "$cli" --version
  [ -z "$old" ] || take "start old" "$old" --version
done
line=$(printf '  %-30s %5d MiB peak' "printer-bench-cli --version" $((peak[start new] / 1024)))
[ -z "$old" ] || line+=$(printf '   before: %5d MiB peak' $((peak[start old] / 1024)))
echo "$line"
run_all random "$work/random.bin"
report_kind random "$random_size" "(goal: no slower than before)" "" ""

# export-vcd -o of the 16 MiB capture, the minimum of 3 (in turns with the earlier build), and
# sigrok-cli's VCD output of it to a file once.
cat "$work/p16.bin" >/dev/null
for _ in 1 2 3; do
  take "vcd new" "$cli" export-vcd "$work/p16.bin" -o "$work/ours.vcd"
  [ -z "$old" ] || take "vcd old" "$old" export-vcd "$work/p16.bin" -o "$work/before.vcd"
done
read -r sigrok _ < <(once sh -c "sigrok-cli -I binary:numchannels=8:samplerate=10000 -i '$work/p16.bin' -O vcd > '$work/theirs.vcd'")
echo "the 16 MiB capture to VCD, same run:"
echo "  printer-bench-cli export-vcd -o F  ${best[vcd new]} s (minimum of 3): sigrok / ours $(echo "scale=1; $sigrok / ${best[vcd new]}" | bc) x (goal: at least 10 x)"
if [ -n "$old" ]; then
  echo "  before: export-vcd -o F            ${best[vcd old]} s: sigrok / ours $(echo "scale=1; $sigrok / ${best[vcd old]}" | bc) x"
fi
echo "  sigrok-cli -O vcd > F              ${sigrok} s"
