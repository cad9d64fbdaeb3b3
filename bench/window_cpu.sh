#!/usr/bin/env bash
# The window's CPU while it records at the line's pace: the real window under its own Xvfb,
# reading a simulated board (printer-bench-cli simulate) through PRINTER_BENCH_COM1, first idle
# for 20 s, then recording ("Начать запись" clicked with xdotool) for 20 s, its user and system
# time taken from /proc/PID/stat; three runs. With WINDOW_CPU_BASELINE naming another build's
# printer-bench, that one is measured too, alternated with this build's in every run, so that
# both figures come from the same minutes of the same machine.
set -euo pipefail
build="$(cd "$1" && pwd)"
cli="$build/bin/printer-bench-cli"
bins=("$build/bin/printer-bench")
labels=("this build")
if [ -n "${WINDOW_CPU_BASELINE:-}" ]; then
  bins=("$(realpath "$WINDOW_CPU_BASELINE")" "${bins[@]}")
  labels=("baseline" "${labels[@]}")
fi
seconds=${WINDOW_CPU_SECONDS:-20}
runs=${WINDOW_CPU_RUNS:-3}
for tool in /usr/bin/Xvfb /usr/bin/xdotool; do
  if [ ! -x "$tool" ]; then
    echo "window_cpu: $tool is not installed; scripts/setup.sh installs it" >&2
    exit 1
  fi
done
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"
fail() {
  echo "window_cpu: $*" >&2
  exit 1
}
# wait_for SECONDS COMMAND...: true once the command succeeds, false after that many seconds.
wait_for() {
  local end=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$end" ] || return 1
    sleep 0.1
  done
}
has_line() { grep -q . "$1" 2>/dev/null; }

/usr/bin/Xvfb -displayfd 9 -screen 0 1280x800x24 -nolisten tcp 9>"$work/display" 2>/dev/null &
pids+=($!)
wait_for 20 has_line "$work/display" || fail "Xvfb did not start"
DISPLAY=":$(head -1 "$work/display")"
export DISPLAY

clock_ticks=$(getconf CLK_TCK)
# cpu PID: its user and system time so far, in clock ticks.
cpu() { sed 's/.*) //' "/proc/$1/stat" | awk '{ print $12 + $13 }'; }
# reader_switches PID: how often the port's reader thread has gone to sleep and woken up
# (its voluntary and involuntary context switches): the thread named "serial reader", or in a
# build from before it had that name, the one thread that kept the program's name.
reader_switches() {
  local t name named="" unnamed=""
  for t in /proc/"$1"/task/*; do
    [ "${t##*/}" != "$1" ] || continue
    name=$(cat "$t/comm" 2>/dev/null || true)
    case "$name" in
    "serial reader") named=$t ;;
    printer-bench) unnamed=$t ;;
    esac
  done
  t=${named:-$unnamed}
  if [ -z "$t" ]; then
    echo 0
    return
  fi
  awk '/ctxt_switches/ { s += $2 } END { print s + 0 }' "$t/status"
}
percent() { echo "scale=2; $1 * 100 / ($clock_ticks * $seconds)" | bc; }
size_of() { stat -c %s "$1" 2>/dev/null || echo 0; }
grows() { [ "$(size_of "$1")" -gt 0 ]; }

# measure LABEL BINARY: one run of the window; leaves "idle% recording% reader-wakeups/s" in
# $work/result.
measure() {
  local bin="$2" dir sim app window before after w0 w1 idle rec
  dir="$(mktemp -d "$work/run.XXXX")"
  "$cli" simulate >"$dir/sim.out" 2>"$dir/sim.err" &
  sim=$!
  pids+=("$sim")
  wait_for 20 has_line "$dir/sim.out" || fail "the simulator printed no device"
  (cd "$dir" && PRINTER_BENCH_COM1="$(head -1 "$dir/sim.out")" QT_QPA_PLATFORM=xcb \
    exec "$bin" >"$dir/app.out" 2>&1) &
  app=$!
  pids+=("$app")
  window=$(timeout 30 xdotool search --sync --onlyvisible --pid "$app" 2>/dev/null | head -1) || true
  [ -n "$window" ] || fail "$1: the window did not show within 30 s; it printed: $(cat "$dir/app.out")"
  sleep 2 # the window settles: its first paints, the window manager's frame check
  before=$(cpu "$app")
  sleep "$seconds"
  after=$(cpu "$app")
  idle=$(percent $((after - before)))
  # "Начать запись" lies at (391, 8) to (481, 33) of the client area, below the menu bar.
  xdotool mousemove --window "$window" 436 42 click 1
  wait_for 10 grows "$dir/8.dat" || fail "$1: the click started no recording"
  sleep 1
  before=$(cpu "$app")
  w0=$(reader_switches "$app")
  sleep "$seconds"
  after=$(cpu "$app")
  w1=$(reader_switches "$app")
  rec=$(percent $((after - before)))
  [ "$(size_of "$dir/8.dat")" -gt $((seconds * 9000)) ] ||
    fail "$1: the recording fell behind the line ($(size_of "$dir/8.dat") bytes in 8.dat)"
  kill -TERM "$app" "$sim" 2>/dev/null || true
  wait "$app" "$sim" 2>/dev/null || true
  echo "$idle $rec $(((w1 - w0) / seconds))" >"$work/result"
}

median() { printf '%s\n' "$@" | sort -n | sed -n "$(((${#} + 1) / 2))p"; }

echo "the window at the line's pace under Xvfb, ${seconds} s idle then ${seconds} s recording," \
  "${runs} runs (goal: recording at most 2 % of a core):"
declare -A idles recs
for run in $(seq "$runs"); do
  for i in "${!bins[@]}"; do
    measure "${labels[$i]}" "${bins[$i]}"
    read -r idle rec wakes <"$work/result"
    printf '  run %d  %-10s  idle %5.2f %%  recording %5.2f %%  port reader %4d wake-ups/s\n' \
      "$run" "${labels[$i]}" "$idle" "$rec" "$wakes"
    idles[$i]="${idles[$i]:-} $idle"
    recs[$i]="${recs[$i]:-} $rec"
  done
done
for i in "${!bins[@]}"; do
  # shellcheck disable=SC2086
  printf '  median     %-10s  idle %5.2f %%  recording %5.2f %% of a core\n' "${labels[$i]}" \
    "$(median ${idles[$i]})" "$(median ${recs[$i]})"
done
