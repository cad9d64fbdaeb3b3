# Shared by the bench scripts that time us against another tool: a 16 MiB printer-like
# capture in a temporary folder, warm in the cache, and the best of several timed runs.
set -euo pipefail
build="$1"
cli="$build/bin/printer-bench-cli"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
capture="$work/printer.bin"
"$build/bench/make-capture" printer 16777215 "$capture"
cat "$capture" >/dev/null
TIMEFORMAT=%3R
elapsed() { { time "$@" >/dev/null 2>&1; } 2>&1; }
# best_of N COMMAND...: the shortest of N runs, in seconds.
best_of() {
  local n=$1 best="" t
  shift
  for _ in $(seq "$n"); do
    t=$(elapsed "$@")
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
