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
#     from a local apt repository: the old single package installed, a user's settings written,
#     then the new packages in the repository and `apt upgrade`: the window's package comes
#     along, every file the old package had is there and owned by a new package, the settings
#     are as they were.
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

case "$mode" in
install)
    [ $# -eq 1 ] || fail "install takes one package"
    cp "$1" "$root/tmp/"
    deb="/tmp/$(basename "$1")"
    in_root apt-get update -qq
    in_root apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
    echo "deb-root-test: $(in_root dpkg-query -W zentrim) installed, $(in_root dpkg-query -W -f '${db:Status-Abbrev}\n' | grep -c '^ii') packages in the root"
    display="$(display_packages)"
    [ -z "$display" ] || fail "the package zentrim alone brought display packages: $display"
    # The autopkgtest, as autopkgtest runs it: from the source tree, with its dependency g++.
    in_root apt-get install -y -qq --no-install-recommends g++ >/dev/null
    rm -rf "$root/usr/src/zentrim"
    mkdir -p "$root/usr/src/zentrim"
    (cd "$here" && tar -cf - debian tools/stk500v2sim tests/sim src/platform) | tar -xf - -C "$root/usr/src/zentrim"
    in_root bash /usr/src/zentrim/debian/tests/cli
    ;;
upgrade)
    [ $# -eq 3 ] || fail "upgrade takes the old package and the two new ones"
    repo="$root/srv/zentrim-repo"
    rm -rf "$repo"
    mkdir -p "$repo"
    publish() {
        cp "$@" "$repo/"
        (cd "$repo" && dpkg-scanpackages -m . >Packages 2>/dev/null)
        in_root apt-get update -qq
    }
    echo 'deb [trusted=yes] file:/srv/zentrim-repo ./' >"$root/etc/apt/sources.list.d/zentrim.list"
    publish "$1"
    in_root apt-get install -y -qq zentrim >/dev/null
    old_version="$(in_root dpkg-query -W -f '${Version}' zentrim)"
    old_files="$(in_root dpkg -L zentrim | sort)"
    in_root useradd -m ann 2>/dev/null || true
    settings=/home/ann/.config/Qox/zentrim.cfg
    in_root su ann -c "mkdir -p ~/.config/Qox && printf '[Settings]\nProgrammer=stk500v2\nPort=/dev/ttyUSB7\n' >~/.config/Qox/zentrim.cfg"
    before="$(md5sum <"$root$settings")"

    publish "$2" "$3"
    in_root apt upgrade -y -qq >/dev/null 2>&1 || fail "apt upgrade failed: $(in_root apt upgrade -y 2>&1 | tail -n 5)"
    versions="$(in_root dpkg-query -W -f '${Package} ${Version} ${db:Status-Abbrev}\n' zentrim zentrim-gui 2>/dev/null || true)"
    new_version="$(dpkg-deb -f "$2" Version)"
    grep -qx "zentrim $new_version ii " <<<"$versions" || fail "after apt upgrade: $versions"
    grep -qx "zentrim-gui $new_version ii " <<<"$versions" || fail "apt upgrade left the window's package out: $versions"
    while IFS= read -r f; do
        [ -d "$root$f" ] && continue
        # A package with a Debian revision names its changelog changelog.Debian.
        [ "$f" != /usr/share/doc/zentrim/changelog.gz ] || f=/usr/share/doc/zentrim/changelog.Debian.gz
        [ -e "$root$f" ] || fail "$f of zentrim $old_version is gone after the upgrade"
        in_root dpkg -S "$f" >/dev/null 2>&1 || fail "$f of zentrim $old_version belongs to no package after the upgrade"
    done <<<"$old_files"
    [ "$(md5sum <"$root$settings")" = "$before" ] || fail "the settings in the home changed"
    in_root apt-get check -qq || fail "apt-get check fails after the upgrade"
    in_root zentrim --version
    echo "deb-root-test: apt upgrade from zentrim $old_version to $versions: every file there, the settings kept"
    ;;
*)
    fail "no mode $mode (install or upgrade)"
    ;;
esac
