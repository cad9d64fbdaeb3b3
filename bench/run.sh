#!/usr/bin/env bash
# Builds and runs every benchmark, printing the figures. Pass a name (pane, tick, diagram,
# overview, analyzer, export, report, big, long, check, station, window, results, scan,
# station-window) to run only that group; for scan, a second argument names the build folder
# of an earlier revision to compare with.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PRINTER_BENCH_BUILD:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" >/dev/null
export QT_QPA_PLATFORM=offscreen
want="${1:-all}"
run() { [ "$want" = all ] || [ "$want" = "$1" ]; }
if run pane; then "$build/bench/pane_bench"; fi
if run tick; then "$build/bench/tick_bench"; fi
if run diagram; then "$build/bench/viewer_bench"; fi
if run overview; then "$root/bench/render_overview.sh" "$build"; fi
if run export; then "$root/bench/export_vs_sigrok.sh" "$build"; fi
if run analyzer; then "$build/bench/analyzer_bench"; "$build/bench/report_bench"; "$root/bench/analyzer_vs_sigrok.sh" "$build"; fi
if run report; then "$root/bench/report_page.sh" "$build"; fi
if run big; then "$root/bench/big_captures.sh" "$build"; fi
if run long; then "$root/bench/long_runs.sh" "$build"; fi
if run check; then "$root/bench/long_runs.sh" "$build" check; fi
if run station; then /usr/bin/python3 "$root/bench/station_overhead.py" "$build"; fi
if run window; then "$root/bench/window_cpu.sh" "$build"; fi
if run results; then "$root/bench/results_db.sh" "$build"; fi
if run scan; then "$root/bench/scan_speed.sh" "$build" ${2:+"$2"}; fi
if run station-window; then "$root/bench/station_window_cpu.sh" "$build"; fi
