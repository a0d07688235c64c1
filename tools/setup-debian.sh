#!/usr/bin/env bash
# Installs the Debian packages Zentrim needs (Debian 12 or 13), only those missing: what
# building and running it need; with --test also what its tests need, and then it generates
# the locales the locale tests run under when the machine lacks them; with --package also
# what building the Debian package needs. As root it runs apt-get itself, otherwise through
# sudo; with neither, or when sudo refuses, it prints what to run as root and stops (exit
# code 1).
set -euo pipefail

# man-db: the README's next step after the install is `man zentrim`. librsvg2-common: the
# image library's SVG loader, which the window's icon is read with (GTK only recommends it).
run_packages=(cmake make g++ pkgconf
              libpcre2-dev libglib2.0-dev libgtk-3-dev libwebkit2gtk-4.1-dev libxml2-dev zlib1g-dev gettext
              avrdude binutils-avr xdg-utils fonts-dejavu-core librsvg2-common man-db libpq5)
test_packages=(git python3 googletest libgtest-dev libgmock-dev gcc-avr avr-libc
               qpdf poppler-utils xvfb xauth locales fonts-urw-base35 openbox x11-utils xdotool bubblewrap
               desktop-file-utils postgresql)
# Building the packages, and the simulator debian/tests/cli burns into (built with the tests).
package_packages=(build-essential dpkg-dev debhelper fakeroot lintian libgtest-dev libgmock-dev)

tests=0
packaging=0
case "${1:-}" in
  "") ;;
  --test) tests=1 ;;
  --package) packaging=1 ;;
  *) echo "usage: $0 [--test | --package]" >&2; exit 2 ;;
esac
packages=("${run_packages[@]}")
[ "$tests" -eq 0 ] || packages+=("${test_packages[@]}")
[ "$packaging" -eq 0 ] || packages+=("${package_packages[@]}")

# The command runs as root: directly, or through sudo when that is there.
as_root=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
  else
    as_root=(none)
  fi
fi
# Stops with the commands a root user has to run, when there is no way to become root: no
# sudo, or one that refuses (this user may not use it, or it cannot ask for the password).
need_root() {
  local why
  case "${as_root[0]:-}" in
    none) why="there is no sudo" ;;
    sudo) sudo -v && return 0
          why="sudo refused" ;;
    *) return 0 ;;
  esac
  {
    echo "Zentrim's set-up needs root, and $why. Run as root:"
    printf '  %s\n' "$@"
    echo "then start this script again."
  } >&2
  exit 1
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  need_root "apt-get update" "apt-get install -y --no-install-recommends ${missing[*]}"
  "${as_root[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

[ "$tests" -eq 1 ] || exit 0

# The locales the locale tests run under: German in UTF-8 and in ISO-8859-1, Turkish (its
# decimal comma and dotless i). `locale -a` lists them as de_DE.utf8, de_DE and tr_TR.utf8.
# Each is enabled in /etc/locale.gen (its line is there commented out, or added) so that a
# later locale-gen keeps it.
wanted=("de_DE.UTF-8 UTF-8:de_DE\\.utf-\\?8" "de_DE ISO-8859-1:de_DE" "tr_TR.UTF-8 UTF-8:tr_TR\\.utf-\\?8")
lacking=()
for entry in "${wanted[@]}"; do
  locale -a 2>/dev/null | grep -qix "${entry#*:}" || lacking+=("$entry")
done
[ ${#lacking[@]} -gt 0 ] || exit 0
lines=()
for entry in "${lacking[@]}"; do
  lines+=("echo '${entry%%:*}' >> /etc/locale.gen")
done
need_root "${lines[@]}" "locale-gen"
for entry in "${lacking[@]}"; do
  line="${entry%%:*}"
  pattern="^[#[:space:]]*${line//./\\.}\$"
  if grep -q "$pattern" /etc/locale.gen 2>/dev/null; then
    "${as_root[@]}" sed -i "s/$pattern/$line/" /etc/locale.gen
  else
    echo "$line" | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
  fi
done
"${as_root[@]}" locale-gen
