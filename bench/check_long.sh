#!/usr/bin/env bash
# check of a 1 GiB printer-like capture from the page cache against a profile that uses every
# rule, side by side with analyze --summary of the same capture in the same run (time, rate,
# resident memory, best of 3 each, taken in turns).
set -euo pipefail
build="$1"
cli="$build/src/cli/printer-bench-cli"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
capture="$work/printer.bin"
size=${LONG_RUN_BYTES:-$((1 << 30))}
"$build/bench/make-capture" printer "$size" "$capture"
cat "$capture" >/dev/null
# The first power cycle's changes in order (the rest skipped), and every run rule.
cat >"$work/board.toml" <<'TOML'
strict = false
[run]
steps_need_sensor_power = true
max_step_rate = 6000.0
max_pause = 1.0
ends_in_initial_state = false
net_steps = 0
net_steps_tolerance = 1000000000
length_min = 0.0
length_max = 1000000.0
[[event]]
line = "sensor_power"
to = "on"
[[event]]
line = "paper"
to = "present"
[[event]]
line = "feed"
to = "closed"
steps = 0
[[event]]
line = "carriage"
to = "moving"
after_max = 10.0
TOML
"$cli" check --profile "$work/board.toml" "$capture" | tail -1
# measure COMMAND...: "seconds max-resident-KiB" of one run, its output dropped.
measure() {
  /usr/bin/time -o "$work/time" -f "%e %M" "$@" >/dev/null 2>&1 || true
  tail -1 "$work/time"
}
declare -A best kib
names=("analyze --summary" "check --profile P")
for _ in 1 2 3; do
  for name in "${names[@]}"; do
    if [ "$name" = "analyze --summary" ]; then
      read -r s k < <(measure "$cli" analyze --summary "$capture")
    else
      read -r s k < <(measure "$cli" check --profile "$work/board.toml" "$capture")
    fi
    if [ -z "${best[$name]:-}" ] || [ "$(echo "$s < ${best[$name]}" | bc)" = 1 ]; then
      best[$name]=$s kib[$name]=$k
    fi
  done
done
echo "check against analyze --summary, a $size-byte printer-like capture, warm cache (best of 3):"
for name in "${names[@]}"; do
  printf '  %-20s %6.2f s  %5.2f GB/s  %4d MiB resident\n' "$name" "${best[$name]}" \
    "$(echo "scale=2; $size / ${best[$name]} / 1000000000" | bc)" $((${kib[$name]} / 1024))
done
