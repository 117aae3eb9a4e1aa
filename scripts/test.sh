#!/usr/bin/env bash
# Builds everything twice (plain, and with AddressSanitizer and UBSan) and
# runs every test in both builds.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
jobs=$(nproc)
"$root/scripts/build.sh" "$root/build" -DWITH_BENCHMARKS=ON
(cd "$root/build" && ctest -j "$jobs" --output-on-failure)
"$root/scripts/build.sh" "$root/build-asan" -DWITH_SANITIZERS=ON -DWITH_BENCHMARKS=OFF
(cd "$root/build-asan" && ctest -j "$jobs" --output-on-failure)
