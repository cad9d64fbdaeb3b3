#!/usr/bin/env bash
# One Google Benchmark program of two builds, run in turns: the earlier build, then this one,
# ROUNDS times (5 unless told), each run niced, the load average printed before it. Then for
# every benchmark the minimum, median and highest time of each build over the rounds, and this
# build's minimum over the earlier one's. A single run of each build can differ by a third
# on a machine that others are using, in either direction, and the minima of ten rounds still
# by a quarter for the benchmarks of a few hundred microseconds: before calling a change slower,
# see that the rounds keep saying so, or count the instructions of its loop with valgrind
# --tool=callgrind, which the load does not change.
#
#   bench/compare_builds.sh PROGRAM BUILD BUILD-BEFORE [ROUNDS] [FILTER]
#
# PROGRAM is one of build/bench/ (pane_bench, tick_bench, viewer_bench, report_bench,
# analyzer_bench); FILTER is a --benchmark_filter pattern. Exits 2 when a program is missing, 1
# when a run fails.
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: $0 PROGRAM BUILD BUILD-BEFORE [ROUNDS] [FILTER]" >&2
  exit 2
fi
program="$1"
after="$2/bench/$program"
before="$3/bench/$program"
rounds="${4:-5}"
filter="${5:-.}"
for p in "$after" "$before"; do
  if [ ! -x "$p" ]; then
    echo "$0: no program $p (build it with scripts/build.sh $program)" >&2
    exit 2
  fi
done
export QT_QPA_PLATFORM=offscreen
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for r in $(seq "$rounds"); do
  for side in before after; do
    bin="$after"
    [ "$side" = before ] && bin="$before"
    echo "round $r, $side, load $(cut -d' ' -f1-3 /proc/loadavg)"
    nice -n 5 "$bin" --benchmark_filter="$filter" --benchmark_out="$work/$side.$r.json" \
      --benchmark_out_format=json >/dev/null 2>"$work/stderr" ||
      { echo "$0: $bin failed in round $r:" >&2; tail -5 "$work/stderr" >&2; exit 1; }
  done
done
/usr/bin/python3 - "$work" "$rounds" <<'EOF'
import json, statistics, sys
work, rounds = sys.argv[1], int(sys.argv[2])
times, units, order = {}, {}, []
for side in ("before", "after"):
    for r in range(1, rounds + 1):
        with open(f"{work}/{side}.{r}.json") as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("run_type", "iteration") != "iteration":
                    continue
                name = b["name"]
                if name not in units:
                    units[name] = b["time_unit"]
                    order.append(name)
                times.setdefault((name, side), []).append(b["real_time"])
print(f"{'benchmark':44} {'build':7} {'min':>10} {'median':>10} {'max':>10}  after/before (min)")
for name in order:
    mins = {}
    for side in ("before", "after"):
        t = times.get((name, side), [])
        if not t:
            continue
        mins[side] = min(t)
        row = f"{name:44} {side:7} {min(t):10.4g} {statistics.median(t):10.4g} {max(t):10.4g}"
        if side == "after" and "before" in mins:
            row += f"  {mins['after'] / mins['before']:.3f}"
        print(row + ("" if side == "after" else f"  {units[name]}"))
EOF
