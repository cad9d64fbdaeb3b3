#!/usr/bin/env bash
# Times printer-bench-cli report of a 16 MiB printer-like capture (the whole command), and of a
# 16 MiB capture with a million blocks (a carriage change every 16 samples): that page's size,
# and the time until headless Chromium's load event for it.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
big=$(best_of 10 "$cli" report "$capture" -o "$work/printer.html")
many="$work/million.dat"
/usr/bin/python3 -c '
import sys
# Sensor power on, the carriage changing every 16 samples, the motor stepping all along.
half = lambda c: bytes(0x80 | c | (1 if i % 2 else 0) for i in range(16))
open(sys.argv[1], "wb").write((half(0) + half(0x40)) * (1 << 19))' "$many"
manyTime=$(best_of 3 "$cli" report "$many" -o "$work/million.html")
blocks=$("$cli" analyze --summary --format csv "$many" | tail -1 | cut -d, -f3)
bytes=$(stat -c %s "$work/million.html")
load=$(/usr/bin/python3 "$here/page_load.py" "$work/million.html" 3)
echo "report, whole commands, warm cache (goals: 16 MiB at most 1.000 s; a million blocks' page"
echo "at most 50 MB and loaded in Chromium in at most 2.000 s):"
echo "  16 MiB printer-like capture              ${big} s (best of 10), page $(stat -c %s "$work/printer.html") bytes"
echo "  16 MiB capture, ${blocks} blocks        ${manyTime} s (best of 3), page ${bytes} bytes"
echo "  that page in headless Chromium, to load  ${load} s (best of 3)"
