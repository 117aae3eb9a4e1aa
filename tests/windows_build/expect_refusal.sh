#!/usr/bin/env bash
# expect_refusal.sh REASON CHECKER FILE...: passes when the checker refuses
# the files and names REASON.
set -uo pipefail
reason=$1
shift
output=$("$@" 2>&1)
status=$?
echo "$output"
if [ $status -eq 0 ]; then
  echo "the check passed; expected: $reason"
  exit 1
fi
grep -qF -- "$reason" <<<"$output" || { echo "the check did not say: $reason"; exit 1; }
