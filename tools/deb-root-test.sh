#!/usr/bin/env bash
# The packages of tools/build-deb.sh in a clean Debian root (made with debootstrap when the
# folder holds none yet), as a user's apt sees them. Needs root (debootstrap, chroot, mounts).
#
#   tools/deb-root-test.sh <root> <release> install <zentrim.deb>
#     apt installs the command-line package alone with --no-install-recommends; no display
#     library comes with it; then its autopkgtest (debian/tests/cli, with g++ installed after
#     the check) burns a HEX file through avrdude into the STK500v2 simulator without a display.
#
#   tools/deb-root-test.sh <root> <release> upgrade <old zentrim.deb> <new zentrim.deb> <new zentrim-gui.deb>
#     from a local apt repository: the old single package installed, a user's settings written
#     into their home, then the new packages in the repository and `apt upgrade`: the window's
#     package comes along; every file of the new packages is on disk as they ship it (the old
#     ones replaced), every file the old package had and the new ones have not is gone, no
#     file in the program's folders belongs to no package; the user's files are as they were
#     and the new program reads the settings (their language). The same checks after the old
#     package is back and dpkg installs the window's package before the program's, an order
#     apt does not take: it must take the old package's files over. Then the window's package
#     removed, with what apt installed for it alone: no display library stays, and the
#     command-line package alone passes its autopkgtest.
#
# <release> is bookworm or trixie. A root is used once for each: make a new one per check.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
fail() {
    echo "deb-root-test: $*" >&2
    exit 1
}
[ $# -ge 4 ] || fail "usage: $0 <root> <release> install <zentrim.deb> | upgrade <old.deb> <new.deb> <new-gui.deb>"
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot, mounts)"
root="$(realpath -m "$1")"
release="$2"
mode="$3"
shift 3
for f in "$@"; do
    [ -f "$f" ] || fail "no file $f"
done
mirror="${ZENTRIM_DEBIAN_MIRROR:-http://deb.debian.org/debian}"

if [ ! -x "$root/usr/bin/apt-get" ]; then
    mkdir -p "$root"
    debootstrap --variant=minbase "$release" "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
        { tail -n 30 "$root.debootstrap.log" >&2; fail "debootstrap failed"; }
    rm -f "$root.debootstrap.log"
fi
mounts=()
cleanup() {
    local i
    for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do
        umount "${mounts[i]}" 2>/dev/null || umount -l "${mounts[i]}" || true
    done
}
trap cleanup EXIT
trap 'exit 143' TERM INT
mount_in() {
    mkdir -p "$root$2"
    mount "${@:3}" "$1" "$root$2"
    mounts+=("$root$2")
}
mount_in proc /proc -t proc
mount_in /dev/pts /dev/pts --bind
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}
# The packages a display needs, by name; none may come with the command-line package alone.
display_packages() {
    in_root dpkg-query -W -f '${db:Status-Abbrev} ${Package}\n' |
        awk '$1 == "ii" {print $2}' | grep -E '^(libgtk|libgdk|libwebkit|libjavascriptcore|libx11|libcairo|libpango|zentrim-gui)' || true
}

# The autopkgtest of the package zentrim, as autopkgtest runs it: from the source tree, with its
# dependency g++; the program without a display.
autopkgtest_cli() {
    apt_logged apt-get install -y -qq --no-install-recommends g++
    rm -rf "$root/usr/src/zentrim"
    mkdir -p "$root/usr/src/zentrim"
    (cd "$here" && tar -cf - debian tools/stk500v2sim tests/sim src/platform) | tar -xf - -C "$root/usr/src/zentrim"
    in_root bash /usr/src/zentrim/debian/tests/cli
}
# apt's output kept in a log and shown when it fails.
apt_logged() {
    local log="$root/tmp/deb-root-test.apt.log"
    in_root "$@" >"$log" 2>&1 || { tail -n 30 "$log" >&2; fail "$* failed"; }
}

case "$mode" in
install)
    [ $# -eq 1 ] || fail "install takes one package"
    cp "$1" "$root/tmp/"
    deb="/tmp/$(basename "$1")"
    apt_logged apt-get update -qq
    apt_logged apt-get install -y -qq --no-install-recommends "$deb"
    echo "deb-root-test: $(in_root dpkg-query -W zentrim) installed, $(in_root dpkg-query -W -f '${db:Status-Abbrev}\n' | grep -c '^ii') packages in the root"
    display="$(display_packages)"
    [ -z "$display" ] || fail "the package zentrim alone brought display packages: $display"
    autopkgtest_cli
    ;;
upgrade)
    [ $# -eq 3 ] || fail "upgrade takes the old package and the two new ones"
    repo="$root/srv/zentrim-repo"
    rm -rf "$repo"
    mkdir -p "$repo"
    publish() {
        cp "$@" "$repo/"
        (cd "$repo" && dpkg-scanpackages -m . >Packages 2>/dev/null)
        apt_logged apt-get update -qq
    }
    echo 'deb [trusted=yes] file:/srv/zentrim-repo ./' >"$root/etc/apt/sources.list.d/zentrim.list"
    publish "$1"
    apt_logged apt-get install -y -qq zentrim
    old_version="$(in_root dpkg-query -W -f '${Version}' zentrim)"
    old_files="$(in_root dpkg-query -L zentrim | sort)"
    [ "$(in_root dpkg-query -W -f '${db:Status-Abbrev}' zentrim-gui 2>/dev/null || true)" != "ii " ] ||
        fail "the root has the package zentrim-gui before the upgrade"
    # A user's settings as the window saves them ([setup], with the language chosen on the
    # start page), in the folder it makes for them.
    in_root useradd -m ann 2>/dev/null || true
    in_root su ann -c 'mkdir -p ~/.config/Qox &&
        printf "[setup]\nlanguage=de\nboard=sonst\nprogSonst=stk500v2\nport=/dev/ttyUSB7\nmcu=ATmega328P\n" >~/.config/Qox/zentrim.cfg'
    home_files() {
        (cd "$root/home/ann" && find . -printf '%p %y %m %u %s\n' -type f -exec md5sum {} + | sort)
    }
    before="$(home_files)"

    publish "$2" "$3"
    apt_logged apt upgrade -y -qq
    # The new packages installed and their files on disk, after "$1" (how they came).
    check_new_packages() {
        local versions changed new_files f multiarch ours
        versions="$(in_root dpkg-query -W -f '${Package} ${Version} ${db:Status-Abbrev}\n' zentrim zentrim-gui 2>/dev/null || true)"
        grep -qx "zentrim $new_version ii " <<<"$versions" || fail "after $1: $versions"
        grep -qx "zentrim-gui $new_version ii " <<<"$versions" || fail "$1 left the window's package out: $versions"
        [ -z "$(in_root dpkg --audit)" ] || fail "after $1, dpkg --audit says: $(in_root dpkg --audit)"
        # Every file of the new packages as they ship it: none is an old one left in place.
        changed="$(in_root dpkg --verify zentrim zentrim-gui)" || fail "dpkg --verify failed"
        [ -z "$changed" ] || fail "after $1, files of the new packages differ from what they ship: $changed"
        new_files="$(in_root dpkg-query -L zentrim zentrim-gui | sort -u)"
        while IFS= read -r f; do
            [ -d "$root$f" ] && [ ! -L "$root$f" ] && continue
            if ! grep -qxF "$f" <<<"$new_files" && { [ -e "$root$f" ] || [ -L "$root$f" ]; }; then
                fail "after $1, $f of zentrim $old_version, in no new package, is still there"
            fi
        done <<<"$old_files"
        # Nothing in the program's own folders that no package owns.
        multiarch="$(sed -n 's|^/usr/lib/\([^/]*\)/zentrim$|\1|p' <<<"$new_files" | head -n 1)"
        [ -n "$multiarch" ] || fail "the new packages have no folder /usr/lib/<multiarch>/zentrim"
        ours="$(cd "$root" && find "usr/lib/$multiarch/zentrim" usr/share/doc/zentrim usr/share/doc/zentrim-gui \
                     ! -type d -printf '/%p\n')" || fail "after $1, a folder of the new packages is missing"
        while IFS= read -r f; do
            in_root dpkg-query -S "$f" >/dev/null 2>&1 || fail "after $1, $f belongs to no package"
        done <<<"$ours"
    }
    new_version="$(dpkg-deb -f "$2" Version)"
    check_new_packages "apt upgrade"
    [ "$(home_files)" = "$before" ] || fail "the files in the user's home changed: $(diff <(echo "$before") <(home_files))"
    in_root apt-get check -qq || fail "apt-get check fails after the upgrade"
    # The new program reads the settings the user had before: it speaks their language.
    help="$(in_root su ann -c 'LC_ALL=C zentrim --help')"
    grep -q "diese Übersicht zeigen" <<<"$help" ||
        fail "the new program does not speak the language of the user's settings: $(head -n 3 <<<"$help")"
    echo "deb-root-test: apt upgrade from zentrim $old_version to $new_version brought zentrim-gui along: the old files" \
         "replaced or gone, none unowned, the user's settings kept and read"

    # The same upgrade by dpkg with the window's package first, as apt does not order it: it
    # takes the window's files over from the old package and deconfigures that until the new
    # one is unpacked.
    apt_logged apt-get purge -y -qq zentrim-gui
    apt_logged apt-get install -y -qq --allow-downgrades "zentrim=$old_version"
    apt_logged dpkg --auto-deconfigure -i "/srv/zentrim-repo/$(basename "$3")" "/srv/zentrim-repo/$(basename "$2")"
    check_new_packages "dpkg -i of zentrim-gui and zentrim"
    echo "deb-root-test: dpkg -i of zentrim-gui before zentrim over zentrim $old_version: the old files replaced or gone, none unowned"

    # The window's package removed with what only it needed: the command-line package alone.
    apt_logged apt-get purge -y -qq zentrim-gui
    apt_logged apt-get autoremove --purge -y -qq
    display="$(display_packages)"
    [ -z "$display" ] || fail "with zentrim-gui removed, display packages stay: $display"
    autopkgtest_cli
    ;;
*)
    fail "no mode $mode (install or upgrade)"
    ;;
esac
