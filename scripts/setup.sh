#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing printer-bench need.
# Idempotent: installs only what is missing. Works as root or through sudo.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev libgl-dev qt6-translations-l10n
  libgtest-dev libgmock-dev libbenchmark-dev
  libzip-dev zlib1g-dev zip
  libtomlplusplus-dev python3-junitparser
  libsqlite3-dev sqlite3 nettle-dev
  fonts-wine
  xvfb xdotool xclip x11-utils libx11-dev
  sigrok-cli gtkwave
  desktop-file-utils bc groff-base strace
  clang libclang-rt-14-dev
  chromium chromium-driver python3-selenium python3-pil
  libsqlite3-dev sqlite3 postgresql libpq-dev libpq5
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null 2>&1; then
  SUDO=(sudo)
else
  echo "setup: these packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >&2
