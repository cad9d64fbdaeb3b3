#!/usr/bin/env bash
# Times printer-bench-cli render --overview of one 16 MiB printer-like capture, the whole
# command (start, reading, the analyzer's blocks, drawing, PNG), and of the 60,000-sample sample.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
big=$(best_of 10 "$cli" render "$capture" --overview -o "$work/big.png")
small=$(best_of 10 "$cli" render "$root/samples/printer-run.dat" --overview -o "$work/small.png")
echo "render --overview 1600x480, whole commands, warm cache (goal: at most 0.200 s for 16 MiB):"
echo "  16 MiB printer-like capture    ${big} s (best of 10)"
echo "  samples/printer-run.dat        ${small} s (best of 10)"
