#!/usr/bin/env bash
# Installs the Debian 12 packages Zentrim builds, runs and tests with (only those missing).
set -euo pipefail
packages=(cmake make g++ pkg-config git
          googletest libgtest-dev libgmock-dev
          libpcre2-dev libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev libxml2-dev zlib1g-dev
          avrdude binutils-avr gcc-avr avr-libc
          qpdf poppler-utils xvfb xauth xdg-utils python3 locales
          fonts-urw-base35 fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
