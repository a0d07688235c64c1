#!/usr/bin/env bash
# Builds the Debian package of Zentrim: installs what that needs (when missing), runs
# dpkg-buildpackage in the source folder, moves what it made into build-deb/ and shows what
# lintian says of the package (exit code 1 when lintian reports an error).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/tools/setup-debian.sh" --package
cd "$here"
version="$(dpkg-parsechangelog -S Version)"
arch="$(dpkg-architecture -qDEB_HOST_ARCH)"
dpkg-buildpackage -b -us -uc
# dpkg-buildpackage writes beside the source folder; the results go into the build folder.
out="$here/build-deb"
mkdir -p "$out"
for f in "zentrim_${version}_${arch}.deb" "zentrim-dbgsym_${version}_${arch}.deb" \
         "zentrim_${version}_${arch}.buildinfo" "zentrim_${version}_${arch}.changes"; do
    [ ! -e "../$f" ] || mv -f "../$f" "$out/"
done
deb="$out/zentrim_${version}_${arch}.deb"
# What the package must hold, unpacked as dpkg would.
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
unpacked="$(mktemp -d)"
trap 'rm -rf "$unpacked"' EXIT
dpkg -x "$deb" "$unpacked"
for f in usr/bin/zentrim "usr/lib/$multiarch/zentrim/libzentrim_platform.so" \
         "usr/lib/$multiarch/zentrim/libzentrim-display.so" "usr/lib/$multiarch/zentrim/libzentrim-webkit.so" \
         usr/share/applications/zentrim.desktop usr/share/icons/hicolor/scalable/apps/zentrim.svg \
         usr/share/metainfo/de.quelt.zentrim.metainfo.xml usr/share/man/man1/zentrim.1.gz \
         usr/share/man/de/man1/zentrim.1.gz usr/share/doc/zentrim/README.md usr/share/doc/zentrim/copyright \
         usr/share/doc/zentrim/changelog.gz; do
    [ -f "$unpacked/$f" ] || { echo "build-deb: the package lacks /$f" >&2; exit 1; }
done
# The program reads its resources (the board list) from the package.
if ! env HOME="$unpacked" XDG_CONFIG_HOME="$unpacked/config" LC_ALL=C "$unpacked/usr/bin/zentrim" --help | grep -q stk500v2; then
    echo "build-deb: the packaged program does not find its resources" >&2
    exit 1
fi
echo "build-deb: $deb"
lintian --fail-on error "$deb"
