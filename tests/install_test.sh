#!/usr/bin/env bash
# Installs the build into a fresh prefix and checks what a desktop and a technician find there.
set -euo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/printer-bench bin/printer-bench-cli bin/printer-bench-station libexec/printer-bench/printer-bench-render \
         share/applications/printer-bench.desktop \
         share/icons/hicolor/scalable/apps/printer-bench.svg \
         share/applications/printer-bench-station.desktop \
         share/icons/hicolor/scalable/apps/printer-bench-station.svg \
         share/man/man1/printer-bench-station.1 \
         share/doc/printer-bench/samples/printer-run.dat \
         share/doc/printer-bench/samples/printer-run.txt \
         share/doc/printer-bench/USER_GUIDE.md share/doc/printer-bench/overview.png \
         share/man/man1/printer-bench.1 share/man/man1/printer-bench-cli.1 \
         share/bash-completion/completions/printer-bench-cli \
         share/bash-completion/completions/printer-bench; do
  [ -e "$prefix/$f" ] || { echo "missing: $f"; exit 1; }
done
desktop-file-validate "$prefix/share/applications/printer-bench.desktop"
desktop-file-validate "$prefix/share/applications/printer-bench-station.desktop"
grep -q '^TryExec=printer-bench-station$' "$prefix/share/applications/printer-bench-station.desktop"
grep -q '^Icon=printer-bench-station$' "$prefix/share/applications/printer-bench-station.desktop"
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
# The station's window starts in the same folder, with the profile kept there.
exec_line="$(sed -n 's/^Exec=//p' "$prefix/share/applications/printer-bench-station.desktop")"
printf '#!/bin/sh\necho "$(pwd) $*" > "$HOME/station-started"\n' > "$prefix/stub/printer-bench-station"
chmod +x "$prefix/stub/printer-bench-station"
HOME="$prefix/home" PATH="$prefix/stub:$PATH" eval "$exec_line"
[ "$(cat "$prefix/home/station-started")" = "$prefix/home/printer-bench --profile station.toml" ] ||
  { echo "the station started as: $(cat "$prefix/home/station-started")"; exit 1; }
# The installed companion finds its renderer, and the sample's report is the one beside it.
"$prefix/bin/printer-bench-cli" render "$prefix/share/doc/printer-bench/samples/printer-run.dat" \
  --position 10000 -o "$prefix/out.png"
[ -s "$prefix/out.png" ]
"$prefix/bin/printer-bench-cli" analyze "$prefix/share/doc/printer-bench/samples/printer-run.dat" |
  cmp - "$prefix/share/doc/printer-bench/samples/printer-run.txt"
# Every picture the installed guide shows is installed beside it.
for picture in $(grep -o '([a-z-]*\.png)' "$prefix/share/doc/printer-bench/USER_GUIDE.md" | tr -d '()'); do
  [ -e "$prefix/share/doc/printer-bench/$picture" ] || { echo "guide picture missing: $picture"; exit 1; }
done
# The man pages format without a warning.
for page in printer-bench printer-bench-cli printer-bench-station; do
  warnings=$(groff -k -man -Tutf8 -ww -z "$prefix/share/man/man1/$page.1" 2>&1)
  [ -z "$warnings" ] || { echo "$page.1: $warnings"; exit 1; }
done
# The installed completion offers the installed program's commands and a command's options.
complete_words() {
  PATH="$prefix/bin:$PATH" bash -c '
    source "$1"; shift
    COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _printer_bench_cli; echo "${COMPREPLY[*]}"' \
    _ "$prefix/share/bash-completion/completions/printer-bench-cli" "$@"
}
[ "$(complete_words printer-bench-cli export)" = "export-vcd export-sr" ]
complete_words printer-bench-cli render x --ov | grep -qx -- '--overview'
complete_words printer-bench-cli export-vcd --time | grep -qx -- '--timescale'
[ "$(complete_words printer-bench-cli ch)" = "check" ]
[ "$(complete_words printer-bench-cli check --ju)" = "--junit" ]
[ "$(complete_words printer-bench-cli check --format "")" = "text json" ]
# Formats, not file names, after --format and --report= (joined or split at "=" as bash does).
[ "$(complete_words printer-bench-cli analyze --format '')" = "text csv json" ]
[ "$(complete_words printer-bench-cli results --format '')" = "text csv json" ]
[ "$(complete_words printer-bench-cli results --format=c)" = "csv" ]
[ "$(complete_words printer-bench-cli record --report = c)" = "csv" ]
[ "$(complete_words printer-bench-cli record --report=j)" = "json" ]
[ -z "$(complete_words printer-bench-cli record --report '')" ]
# The simulator's boards after --fault, and the last of a list after --boards.
[ "$(complete_words printer-bench-cli simulate --fault s)" = "stuck-carriage" ]
[ "$(complete_words printer-bench-cli simulate --boards good,d)" = "good,dead" ]
