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
grep -q '^TryExec=printer-bench$' "$prefix/share/applications/printer-bench.desktop"
# Started from the desktop, the window works in a folder of its own, ~/printer-bench, made on the
# first start: its "Tovrel.log" and "8.dat" have a known home. The Exec line (no characters that
# the desktop's quoting and sh's differ on) runs with a stand-in window that says where it ran.
exec_line="$(sed -n 's/^Exec=//p' "$prefix/share/applications/printer-bench.desktop")"
mkdir -p "$prefix/home" "$prefix/stub"
printf '#!/bin/sh\npwd > "$HOME/started-in"\n' > "$prefix/stub/printer-bench"
chmod +x "$prefix/stub/printer-bench"
for start in first second; do
  HOME="$prefix/home" PATH="$prefix/stub:$PATH" eval "$exec_line"
  [ "$(cat "$prefix/home/started-in")" = "$prefix/home/printer-bench" ] ||
    { echo "the $start start ran in $(cat "$prefix/home/started-in")"; exit 1; }
done
grep -q '^Icon=printer-bench$' "$prefix/share/applications/printer-bench.desktop"
# The installed companion finds its renderer, and the sample's report is the one beside it.
"$prefix/bin/printer-bench-cli" render "$prefix/share/doc/printer-bench/samples/printer-run.dat" \
  --position 10000 -o "$prefix/out.png"
[ -s "$prefix/out.png" ]
"$prefix/bin/printer-bench-cli" analyze "$prefix/share/doc/printer-bench/samples/printer-run.dat" |
  cmp - "$prefix/share/doc/printer-bench/samples/printer-run.txt"
