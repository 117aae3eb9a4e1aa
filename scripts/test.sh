#!/usr/bin/env bash
# Builds everything twice (plain, and with AddressSanitizer and UBSan) and
# runs every test in both builds; builds the fuzz target and fuzzes the host
# requests for a minute beside the plain build's tests.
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
cd "$root"

start=$SECONDS
scripts/build.sh plain
built=$SECONDS
# The fuzz build and its minute of fuzzing go beside the plain tests, whose
# paced printers and time-outs leave a core idle much of the time (under the
# sanitizers they do not). The build at a lower priority, so that it takes
# what the tests leave; the fuzz run at theirs, since it has a minute, not a
# number of inputs.
fuzz_log=$(mktemp)
set -m  # its own process group, so that a failure stops all of it
bash -c 'nice -n 10 scripts/build.sh fuzz && scripts/fuzz.sh 60' >"$fuzz_log" 2>&1 &
fuzz=$!
set +m
trap 'kill -- -$fuzz 2>/dev/null || true; rm -f "$fuzz_log"' EXIT
ctest --preset plain -j "$jobs"
tested=$SECONDS
status=0
wait $fuzz || status=$?
cat "$fuzz_log"
((status == 0)) || exit $status
echo "plain: build $((built - start)) s, tests $((tested - built)) s; fuzz build and run beside them: $((SECONDS - built)) s"

start=$SECONDS
scripts/build.sh sanitizers
built=$SECONDS
ctest --preset sanitizers -j "$jobs"
echo "sanitizers: build $((built - start)) s, tests $((SECONDS - built)) s"
