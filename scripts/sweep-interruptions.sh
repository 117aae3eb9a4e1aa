#!/usr/bin/env bash
# sweep-interruptions.sh [moments] [seed]: the interruption sweeps of the
# plain build (scripts/build.sh plain) at more moments than CI runs (default
# 30 per scenario, seed 1): power cuts, SIGTERMs and SIGKILLs during a new
# printer's first start-up, a 6x4 print, a 6x8 print and (5360) a slit job,
# on both models. Each scenario runs as a program of its own, JOBS (default
# 3) at a time; the lines of each moment and the failures land on standard
# output, and the exit status is 1 when any failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export SWEEP_MOMENTS=${1:-30}
export SWEEP_SEED=${2:-1}
jobs=${JOBS:-3}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
runs=()
for model in 5360 5310; do
  suites=(FirstStartUpInterrupted SixByFourInterrupted SixByEightInterrupted)
  [[ $model == 5360 ]] && suites+=(SlitJobInterrupted)
  for suite in "${suites[@]}"; do runs+=("$model $suite"); done
done
printf '%s\n' "${runs[@]}" | xargs -P "$jobs" -L 1 bash -c \
  '"$0"/build/tests/interruption_sweep_test_$2 --gtest_filter="Moments/$3.*" >"$1/$2-$3.log" 2>&1 || true' \
  "$root" "$logs"
status=0
for run in "${runs[@]}"; do
  read -r model suite <<<"$run"
  log=$logs/$model-$suite.log
  echo "== $model $suite"
  grep -E ' into it: |^\[  FAILED  \]|Failure' "$log" || true
  grep -q '^\[  PASSED  \]' "$log" && ! grep -q '^\[  FAILED  \]' "$log" || status=1
done
exit $status
