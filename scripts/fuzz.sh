#!/usr/bin/env bash
# fuzz.sh [seconds]: runs the host-request fuzz target of the fuzz build
# (scripts/build.sh fuzz) for a bounded time (default 60 s) from the seed
# corpus in tests/fuzz/corpus. What it finds lands in build-fuzz/findings
# (crash-*, timeout-*, oom-*, leak-*: each a failure of the run); inputs that
# only took long (libFuzzer's slow-unit-*) go to build-fuzz/slow-units and
# fail nothing. The last lines sum the run up; the whole output stays in
# build-fuzz/fuzz.log.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
fuzzer=$root/build-fuzz/tests/usb_request_fuzzer
findings=$root/build-fuzz/findings
slow=$root/build-fuzz/slow-units
log=$root/build-fuzz/fuzz.log
corpus=$(mktemp -d)
started=$(mktemp)  # marks the run's start
trap 'rm -rf "$corpus" "$started"' EXIT
mkdir -p "$findings" "$slow"
cp "$root"/tests/fuzz/corpus/* "$corpus"/
# An input that restarts the printer or waits out an abandoned receive takes
# minutes of printer time; a few seconds here.
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=300 -rss_limit_mb=4096 -print_final_stats=1 \
  -artifact_prefix="$findings/" "$corpus" 2>&1 | tee "$log" || status=$?
for unit in "$findings"/slow-unit-*; do
  [[ -e "$unit" ]] && mv "$unit" "$slow/"
done
stat() { sed -n "s/^stat::$1: *//p" "$log"; }
# What this run left (the folders keep what earlier runs found).
count() { find "$1" -maxdepth 1 -name "$2" -newer "$started" | wc -l; }
echo "fuzz: $(stat number_of_executed_units) inputs in $seconds s, $(stat average_exec_per_sec) a second"
echo "fuzz: failures in $findings: $(count "$findings" 'crash-*') crashes, $(count "$findings" 'timeout-*') time-outs," \
  "$(count "$findings" 'oom-*') out of memory, $(count "$findings" 'leak-*') leaks"
echo "fuzz: slow units (not failures) in $slow: $(count "$slow" 'slow-unit-*')"
exit $status
