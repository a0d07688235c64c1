#!/usr/bin/env bash
# Builds the Debian packages of Zentrim from this source folder: zentrim (the program for the
# command line, without a desktop) and zentrim-gui (its window), and the source package from
# the commit checked out (its upstream tarball from git archive, debian/ in the Debian
# tarball). It refuses when debian/changelog's version has no Debian revision or its upstream
# part differs from the program's (project() in CMakeLists.txt); installs what building needs
# (when missing); runs dpkg-buildpackage and moves what it made into build-deb/; checks what each package holds;
# runs debian/tests/cli on the package zentrim unpacked alone (a burn into the STK500v2
# simulator without a display); and shows what lintian says of the packages and the source
# package (exit code 1 when lintian reports an error).
# --source makes only the source package, in a minute, and fails when lintian has an error or
# a warning for it (what CI checks on each release); outside a git checkout it is made from
# the folder's files, without debian/ and build folders, in the upstream tarball.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
source_only=0
case "${1:-}" in
"") ;;
--source) source_only=1 ;;
*) echo "usage: $0 [--source]" >&2; exit 2 ;;
esac
version="$(sed -n '1s/^zentrim (\([^)]*\)).*/\1/p' debian/changelog)"
program="$(sed -n 's/^project(Zentrim VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)"
if [ "${version%-*}" != "$program" ] || [ "$version" = "${version%-*}" ]; then
    echo "build-deb: debian/changelog is at version $version, the program (project() in CMakeLists.txt) at" \
         "$program: give the changelog the program's version with a Debian revision ($program-1)" >&2
    exit 1
fi
upstream="${version%-*}"
bash "$here/tools/setup-debian.sh" --package
arch="$(dpkg-architecture -qDEB_HOST_ARCH)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
out="$here/build-deb"
mkdir -p "$out"

# The source package, from the commit checked out (what is not committed is not in it).
in_git() {
    git -C "$here" rev-parse --verify -q HEAD >/dev/null 2>&1
}
source_package() {
    if in_git; then
        [ -z "$(git -C "$here" status --porcelain --untracked-files=no)" ] ||
            echo "build-deb: the source package is made from commit $(git -C "$here" rev-parse --short HEAD);" \
                 "the changes not committed are not in it" >&2
        # The upstream tarball holds the commit without debian/, which the Debian tarball carries.
        git -C "$here" archive --prefix="zentrim-$upstream/" HEAD -- . ':(exclude)debian' |
            xz -T1 >"$work/zentrim_$upstream.orig.tar.xz"
        git -C "$here" archive --prefix="zentrim-$upstream/" HEAD | tar -x -C "$work"
    else
        tar -C "$here" --exclude=./debian --exclude='./build*' --exclude='./obj-*' \
            --transform="s|^\.|zentrim-$upstream|" -cJf "$work/zentrim_$upstream.orig.tar.xz" .
        mkdir -p "$work/zentrim-$upstream"
        tar -C "$here" --exclude='./build*' --exclude='./obj-*' -cf - . | tar -x -C "$work/zentrim-$upstream"
    fi
    (cd "$work" && dpkg-source -b "zentrim-$upstream" >/dev/null)
    mv -f "$work/zentrim_$version.dsc" "$work/zentrim_$upstream.orig.tar.xz" "$work/zentrim_$version.debian.tar.xz" "$out/"
}
if [ "$source_only" -eq 1 ]; then
    source_package
    echo "build-deb: $out/zentrim_$version.dsc"
    lintian --fail-on error,warning "$out/zentrim_$version.dsc"
    exit 0
fi

# On every core (the compile is most of the build's time), unless DEB_BUILD_OPTIONS names
# a number of jobs itself; other options given stay.
if [[ " ${DEB_BUILD_OPTIONS:-} " != *" parallel="* ]]; then
    export DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }parallel=$(nproc)"
fi
dpkg-buildpackage -b -us -uc
# dpkg-buildpackage writes beside the source folder; the results go into the build folder.
for f in "zentrim_${version}_${arch}.deb" "zentrim-dbgsym_${version}_${arch}.deb" \
         "zentrim-gui_${version}_${arch}.deb" "zentrim-gui-dbgsym_${version}_${arch}.deb" \
         "zentrim_${version}_${arch}.buildinfo" "zentrim_${version}_${arch}.changes"; do
    [ ! -e "../$f" ] || mv -f "../$f" "$out/"
done
cli="$out/zentrim_${version}_${arch}.deb"
gui="$out/zentrim-gui_${version}_${arch}.deb"

# What each package must hold, unpacked as dpkg would (a file of the documentation or a man
# page compressed or not).
multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH)"
dpkg -x "$cli" "$work/zentrim"
dpkg -x "$gui" "$work/zentrim-gui"
for f in zentrim/usr/bin/zentrim "zentrim/usr/lib/$multiarch/zentrim/libzentrim_platform.so" \
         "zentrim/usr/lib/$multiarch/zentrim/libzentrim-report.so" zentrim/usr/share/man/man1/zentrim.1 \
         zentrim/usr/share/man/de/man1/zentrim.1 zentrim/usr/share/man/fr/man1/zentrim.1 zentrim/usr/share/man/pl/man1/zentrim.1 \
         zentrim/usr/share/doc/zentrim/README.md zentrim/usr/share/doc/zentrim/README.Debian \
         zentrim/usr/share/doc/zentrim/copyright zentrim/usr/share/doc/zentrim/changelog.Debian \
         "zentrim-gui/usr/lib/$multiarch/zentrim/libzentrim-display.so" "zentrim-gui/usr/lib/$multiarch/zentrim/libzentrim-webkit.so" \
         zentrim-gui/usr/share/applications/zentrim.desktop zentrim-gui/usr/share/icons/hicolor/scalable/apps/zentrim.svg \
         zentrim-gui/usr/share/mime/packages/zentrim.xml zentrim-gui/usr/share/metainfo/de.quelt.zentrim.metainfo.xml \
         zentrim-gui/usr/share/doc/zentrim-gui/copyright zentrim-gui/usr/share/doc/zentrim-gui/changelog.Debian; do
    [ -f "$work/$f" ] || [ -f "$work/$f.gz" ] || { echo "build-deb: the package ${f%%/*} lacks /${f#*/}" >&2; exit 1; }
done
# The command-line package pulls in no display library; the window's depends on it, in this
# very version.
depends="$(dpkg-deb -f "$cli" Depends)"
if grep -Eio 'lib(gtk|gdk|webkit|javascriptcore|x11|cairo|pango)[^ ,]*' <<<"$depends"; then
    echo "build-deb: the package zentrim depends on a display library: $depends" >&2
    exit 1
fi
if ! dpkg-deb -f "$gui" Depends | grep -qF "zentrim (= $version)"; then
    echo "build-deb: the package zentrim-gui does not depend on zentrim (= $version): $(dpkg-deb -f "$gui" Depends)" >&2
    exit 1
fi
# The package zentrim alone, as a production station has it: it burns without a display.
ZENTRIM="$work/zentrim/usr/bin/zentrim" bash "$here/debian/tests/cli"

sources=()
if in_git; then
    source_package
    sources=("$out/zentrim_$version.dsc")
else
    echo "build-deb: no git checkout: the source package is not made" >&2
fi
echo "build-deb: $cli $gui ${sources[*]}"
lintian --fail-on error "${sources[@]}" "$cli" "$gui"
