#!/usr/bin/env bash
# Builds the file manager and starts it (the loader vx) in the directory this was called from.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
"$here/scripts/deps.sh"
if [ ! -x "$here/build/loader/vx" ]; then
    echo "run.sh: building the file manager in $here/build (the first build takes a few minutes)" >&2
fi
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$here/build" -j"$(nproc)" --target vx vxwv vxcust >/dev/null
exec "$here/build/loader/vx" "$@"
