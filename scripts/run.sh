#!/usr/bin/env bash
# The main job: builds the photo print program, then a new simulated model
# 5360 printer (as it leaves the factory) prints a photo through the host
# libraries in one process, and what its head printed is written as a PNG.
# Arguments go to the program (build/bin/photo_print --help): a photo of
# the user's (--photo FILE.png) instead of the one the program draws, and
# where the PNG goes (--out FILE.png, default printed.png here).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
(cd "$root" && cmake --preset plain >/dev/null && cmake --build --preset plain -j "$(nproc)" --target photo_print)
"$root/build/bin/photo_print" "$@"
