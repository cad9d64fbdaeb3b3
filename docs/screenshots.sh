#!/usr/bin/env bash
# Takes the user guide's screenshots with the end-to-end test's own machinery: Xvfb, the
# simulated board and the real window, driven by xdotool.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${PRINTER_BENCH_BUILD:-$root/build}"
"$root/scripts/setup.sh"
"$root/scripts/build.sh" >/dev/null
PRINTER_BENCH_SCREENSHOTS="$root/docs" "$build/tests/e2e_test"
# The operator's window in the middle of a shift of three fixtures.
PRINTER_BENCH_SCREENSHOTS="$root/docs" "$build/tests/station_e2e_test" \
  --gtest_filter='StationEndToEnd.AShiftOfTwelveBoards*'
rm -f "$root/docs/station-failed.png" "$root/docs/station-faults.png"
# The overview of the sample capture.
"$build/bin/printer-bench-cli" render "$root/samples/printer-run.dat" --overview -o "$root/docs/overview.png"
# The run report of the sample capture, as headless Chromium shows it.
(cd "$root" && "$build/bin/printer-bench-cli" report samples/printer-run.dat --profile samples/printer-run.toml \
  -o "$build/report.html")
chromium --headless --no-sandbox --disable-gpu --hide-scrollbars --window-size=1300,1500 \
  --screenshot="$root/docs/report.png" "file://$build/report.html" 2>/dev/null
