#!/usr/bin/env bash
# Installs the Debian 12 packages Zentrim builds, runs and tests with (only those missing),
# and generates the German locale the locale tests run under, when the machine lacks it.
set -euo pipefail
packages=(cmake make g++ pkg-config git
          googletest libgtest-dev libgmock-dev
          libpcre2-dev libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev libxml2-dev zlib1g-dev
          avrdude binutils-avr gcc-avr avr-libc
          qpdf poppler-utils xvfb xauth xdg-utils python3 locales
          fonts-urw-base35 fonts-dejavu-core openbox x11-utils xdotool bubblewrap)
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

# The locales the locale tests run under: German in UTF-8 and in ISO-8859-1, Turkish (its
# decimal comma and dotless i). `locale -a` lists them as de_DE.utf8, de_DE and tr_TR.utf8.
# Each is enabled in /etc/locale.gen (its line is there commented out, or added) so that a
# later locale-gen keeps it.
wanted=("de_DE.UTF-8 UTF-8:de_DE\\.utf-\\?8" "de_DE ISO-8859-1:de_DE" "tr_TR.UTF-8 UTF-8:tr_TR\\.utf-\\?8")
generate=0
for entry in "${wanted[@]}"; do
  line="${entry%%:*}"
  listed="${entry#*:}"
  locale -a 2>/dev/null | grep -qix "$listed" && continue
  pattern="^[#[:space:]]*${line//./\\.}\$"
  if grep -q "$pattern" /etc/locale.gen 2>/dev/null; then
    $sudo sed -i "s/$pattern/$line/" /etc/locale.gen
  else
    echo "$line" | $sudo tee -a /etc/locale.gen >/dev/null
  fi
  generate=1
done
if [ "$generate" -eq 1 ]; then
  $sudo locale-gen
fi
