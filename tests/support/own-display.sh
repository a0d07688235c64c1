#!/usr/bin/env bash
# Runs a test program on an X display of its own: a private Xvfb server that picks a free
# display number itself (-displayfd), ended with the program. Tests that take screenshots or
# wait for focus can so run side by side. Listing the tests needs no display.
# With --openbox first, the window manager openbox runs on that display before the program
# starts (title bars, frame extents, focus and modal states as on a desktop). With
# --screen WIDTHxHEIGHT the screen has that size (1280x1024 unless given).
set -u
wm=""
screen=1280x1024
while [[ $# -gt 0 ]]; do
    case "$1" in
    --openbox)
        wm=openbox
        shift
        ;;
    --screen)
        if [[ ! "${2:-}" =~ ^[0-9]+x[0-9]+$ ]]; then
            echo "own-display.sh: --screen needs a size such as 1024x600" >&2
            exit 2
        fi
        screen="$2"
        shift 2
        ;;
    *)
        break
        ;;
    esac
done
for arg in "$@"; do
    [[ "$arg" == --gtest_list_tests ]] && exec "$@"
done
if ! command -v Xvfb >/dev/null; then
    echo "own-display.sh: Xvfb is not installed, running on DISPLAY='${DISPLAY:-}'" >&2
    exec "$@"
fi

dir="$(mktemp -d "${TMPDIR:-/tmp}/zentrim-display-XXXXXX")"
mkfifo "$dir/number"
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$dir/number" 2>"$dir/xvfb.log" &
xvfb=$!
wmpid=""
cleanup() {
    [[ -n "$wmpid" ]] && kill "$wmpid" 2>/dev/null && wait "$wmpid" 2>/dev/null
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# Xvfb writes the number once it accepts clients; end of file when it failed to start.
number=""
read -r number <"$dir/number"
if [[ -z "$number" ]]; then
    echo "own-display.sh: Xvfb did not start:" >&2
    cat "$dir/xvfb.log" >&2
    exit 1
fi
if [[ "$wm" == openbox ]]; then
    if ! command -v openbox >/dev/null; then
        echo "own-display.sh: openbox is not installed" >&2
        exit 1
    fi
    # openbox runs its --startup command once it manages the screen.
    mkfifo "$dir/wm"
    DISPLAY=":$number" openbox --sm-disable --startup "sh -c 'echo up >$dir/wm'" \
        >"$dir/openbox.log" 2>&1 &
    wmpid=$!
    up=""
    read -r up <"$dir/wm"
    if [[ "$up" != up ]]; then
        echo "own-display.sh: openbox did not start:" >&2
        cat "$dir/openbox.log" >&2
        exit 1
    fi
fi
rc=0
env -u WAYLAND_DISPLAY DISPLAY=":$number" "$@" || rc=$?
exit "$rc"
