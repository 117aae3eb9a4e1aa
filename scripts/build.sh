#!/usr/bin/env bash
# build.sh <preset> [cmake options...]: configures and builds a configuration
# of CMakePresets.json (plain: build/, sanitizers: build-asan/).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
preset=$1
shift
cd "$root"
cmake --preset "$preset" "$@" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
