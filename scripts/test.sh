#!/usr/bin/env bash
# Builds everything twice (plain, and with AddressSanitizer and UBSan) and
# runs every test in both builds; then fuzzes the host requests for a minute.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
# The format check (CHECK_FORMAT=0 skips it).
if [[ "${CHECK_FORMAT:-1}" == 1 ]]; then
  "$root/scripts/check-format.sh"
fi
# One test more than there are cores: some tests only wait on the wall clock
# (the SDK's time-outs, a tool's restart waits) and would leave a core idle.
jobs=$(($(nproc) + 1))
for preset in plain sanitizers; do
  start=$SECONDS
  "$root/scripts/build.sh" "$preset"
  built=$SECONDS
  (cd "$root" && ctest --preset "$preset" -j "$jobs")
  echo "$preset: build $((built - start)) s, tests $((SECONDS - built)) s"
done
start=$SECONDS
"$root/scripts/build.sh" fuzz
"$root/scripts/fuzz.sh" 60
echo "fuzz: $((SECONDS - start)) s"
