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
echo "build-deb: $out/zentrim_${version}_${arch}.deb"
lintian --fail-on error "$out/zentrim_${version}_${arch}.deb"
