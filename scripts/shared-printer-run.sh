#!/usr/bin/env bash
# shared-printer-run.sh [rounds]: build/tests/shared_printer_run (default 50
# rounds on each model; build it with the plain build) with the printer
# programs and the applications pinned to two cores (CORES, default the
# machine's last two) beside stress-ng --cpu 2 on the same cores, which a
# busy host widens the windows with. Installs stress-ng when missing. Each
# round's line and the figures of each model land on standard output; the
# exit status is 1 when a round found a printer one exchange behind.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rounds=${1:-50}
last=$(($(nproc) - 1))
cores=${CORES:-$((last > 0 ? last - 1 : 0)),$last}
if ! command -v stress-ng >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq stress-ng
fi
taskset -c "$cores" stress-ng --cpu 2 --quiet &
load=$!
trap 'kill "$load" 2>/dev/null || true' EXIT
taskset -c "$cores" "$root/build/tests/shared_printer_run" "$rounds"
