#!/usr/bin/env bash
# The operator's window's CPU while three fixtures record at the line's pace.
#
# Method: an X server of our own (Xvfb, 1280x800), three simulated boards streaming at the
# line's pace (simulate --boards, each board a full printer run of about six seconds), and
# printer-bench-station with one fixture on each. A feeder types each fixture's next serial
# number (xdotool, as a scanner types it) as soon as the fixture's last attempt has its page, so
# the three fixtures record nearly all the time. Once all three record, the process's CPU time
# is read from /proc/PID/stat (utime + stime) and that of its GUI thread (the main thread,
# /proc/PID/task/PID/stat) at the start and the end of 20 seconds of wall time; the figures are
# those times over the 20 seconds, in percent of one core. The fixtures' own threads (port,
# live check, files, database) are in the process's figure, not in the GUI thread's. The goal:
# the window's (the GUI thread's) at most 3 % of one core.
set -euo pipefail
build="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build}"
cli="$build/bin/printer-bench-cli"
station="$build/bin/printer-bench-station"
profile="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/samples/printer-run.toml"
seconds=20
source "$(dirname "${BASH_SOURCE[0]}")/processes.sh"

# A display number nobody uses.
n=90
while [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done
Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
xvfb=$!
export DISPLAY=":$n"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

boards="good,good,good,good,good,good,good,good,good,good"
devices=()
for f in 1 2 3; do
  "$cli" simulate --boards "$boards" >"$work/sim$f.out" 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$work/sim$f.out" ] && break; sleep 0.1; done
  devices+=(--device "$(head -1 "$work/sim$f.out")")
done
QT_QPA_PLATFORM=xcb "$station" --profile "$profile" "${devices[@]}" --runs "$work/runs" \
  --station bench --operator bench --no-beep >"$work/station.out" 2>&1 &
pid=$!
pids+=($pid)
for _ in $(seq 100); do
  window=$(xdotool search --onlyvisible --pid "$pid" 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "station_window_cpu: the window did not show" >&2; cat "$work/station.out" >&2; exit 1; }
sleep 1
xdotool windowfocus --sync "$window"

next=(0 1 1 1)
scan() { # fixture: its next board
  local f=$1
  xdotool key "alt+$f"
  xdotool type --delay 5 "F$f-$(printf %04d "${next[$f]}")"
  xdotool key Return
}
# The fixture's last board is done when its page is there.
done_with() { [ -e "$work/runs/F$1-$(printf %04d "${next[$1]}")/001/report.html" ]; }
feed() {
  for f in 1 2 3; do
    if done_with "$f"; then
      next[$f]=$((next[$f] + 1))
      scan "$f"
    fi
  done
}
for f in 1 2 3; do scan "$f"; done
sleep 1.5 # all three record from here

ticks() { awk '{print $14 + $15}' "$1"; }
hz=$(getconf CLK_TCK)
p0=$(ticks "/proc/$pid/stat"); g0=$(ticks "/proc/$pid/task/$pid/stat"); x0=$(ticks "/proc/$xvfb/stat")
start=$(date +%s.%N)
end=$(echo "$start + $seconds" | bc)
while [ "$(echo "$(date +%s.%N) < $end" | bc)" = 1 ]; do
  feed
  sleep 0.2
done
p1=$(ticks "/proc/$pid/stat"); g1=$(ticks "/proc/$pid/task/$pid/stat"); x1=$(ticks "/proc/$xvfb/stat")
wall=$(echo "$(date +%s.%N) - $start" | bc)
boards_done=$(find "$work/runs" -name report.html | wc -l)
pct() { echo "scale=2; 100 * ($2 - $1) / $hz / $wall" | bc; }
echo "station window, three fixtures recording at the line's pace for ${wall%.*} s ($boards_done boards done):"
echo "  GUI thread (the window):            $(pct "$g0" "$g1") % of one core (goal: at most 3 %)"
echo "  whole process (with the fixtures):  $(pct "$p0" "$p1") % of one core"
echo "  Xvfb (drawing what the window asks): $(pct "$x0" "$x1") % of one core"
