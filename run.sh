#!/usr/bin/env bash
# Installs what building and running Zentrim need (when missing), builds it and starts it with
# the given arguments.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
bash "$here/tools/setup-debian.sh"
cmake -S "$here" -B "$here/build-release" -DCMAKE_BUILD_TYPE=Release -DZENTRIM_TESTS=OFF >/dev/null
# Everything the install copies (the README's cmake --install): the program, its libraries and
# display modules, and the man pages.
cmake --build "$here/build-release" -j"$(nproc)"
exec "$here/build-release/src/app/zentrim" "$@"
