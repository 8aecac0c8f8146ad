#!/usr/bin/env bash
# Installs what is missing, builds the host program and runs it in the current directory, where it
# writes TEST.PCX.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/install-deps.sh" --run-only
build=${GLIMSNAP_BUILD_DIR:-$here/build}
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target glimsnap >/dev/null
exec "$build/glimsnap"
