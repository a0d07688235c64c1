#!/usr/bin/env bash
# Installs the Debian 12 packages Zentrim builds, runs and tests with (only those missing),
# and generates the German locale the locale tests run under, when the machine lacks it.
set -euo pipefail
packages=(cmake make g++ pkg-config git
          googletest libgtest-dev libgmock-dev
          libpcre2-dev libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev libxml2-dev zlib1g-dev
          avrdude binutils-avr gcc-avr avr-libc
          qpdf poppler-utils xvfb xauth xdg-utils python3 locales
          fonts-urw-base35 fonts-dejavu-core)
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

# de_DE.UTF-8: `locale -a` lists it as de_DE.utf8. Enabled in /etc/locale.gen (the line is
# there commented out, or added) so that a later locale-gen keeps it.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  if grep -q '^[#[:space:]]*de_DE\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    $sudo sed -i 's/^[#[:space:]]*de_DE\.UTF-8 UTF-8.*/de_DE.UTF-8 UTF-8/' /etc/locale.gen
  else
    echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
  fi
  $sudo locale-gen
fi
