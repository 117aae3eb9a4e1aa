#!/usr/bin/env bash
# fuzz.sh [seconds]: runs the host-request fuzz target of the fuzz build
# (scripts/build.sh fuzz) for a bounded time (default 60 s) from the seed
# corpus in tests/fuzz/corpus. What it finds lands in build-fuzz/findings.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
fuzzer=$root/build-fuzz/tests/usb_request_fuzzer
findings=$root/build-fuzz/findings
corpus=$(mktemp -d)
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$findings"
cp "$root"/tests/fuzz/corpus/* "$corpus"/
# One input may restart the printer or wait out an abandoned receive, which
# takes a few minutes of printer time.
"$fuzzer" -max_total_time="$seconds" -timeout=300 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$corpus"
