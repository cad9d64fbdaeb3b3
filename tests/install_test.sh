#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop and a technician find there.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/printer-bench bin/printer-bench-cli libexec/printer-bench/printer-bench-render \
         share/applications/printer-bench.desktop \
         share/icons/hicolor/scalable/apps/printer-bench.svg \
         share/doc/printer-bench/samples/printer-run.dat \
         share/doc/printer-bench/samples/printer-run.txt; do
  [ -e "$prefix/$f" ] || { echo "missing: $f"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/printer-bench.desktop"
grep -q '^Exec=printer-bench$' "$prefix/share/applications/printer-bench.desktop"
grep -q '^Icon=printer-bench$' "$prefix/share/applications/printer-bench.desktop"
# The installed companion finds its renderer, and the sample's report is the one beside it.
"$prefix/bin/printer-bench-cli" render "$prefix/share/doc/printer-bench/samples/printer-run.dat" \
  --position 10000 -o "$prefix/out.png"
[ -s "$prefix/out.png" ]
"$prefix/bin/printer-bench-cli" analyze "$prefix/share/doc/printer-bench/samples/printer-run.dat" |
  cmp - "$prefix/share/doc/printer-bench/samples/printer-run.txt"
