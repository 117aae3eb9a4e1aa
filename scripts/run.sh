#!/usr/bin/env bash
# The main job: builds everything and boots a simulated model 5360 printer on
# a new state directory (a printer as it leaves the factory: a serial number
# of its own, paper and a ribbon in) until its start-up has reached its main
# loop, showing its console. The directory is removed at the end unless
# --keep-state asks to keep it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
keep=no
for arg in "$@"; do
  case $arg in
    --keep-state) keep=yes ;;
    *) echo "usage: $0 [--keep-state]" >&2; exit 2 ;;
  esac
done
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" plain
state=$(mktemp -d "${TMPDIR:-/tmp}/printer-state-XXXXXX")
if [ $keep = yes ]; then
  trap 'echo "state directory kept: $state"' EXIT
else
  trap 'rm -rf "$state"; echo "state directory removed: $state"' EXIT
fi
echo "state directory: $state"
# A start-up reaches its main loop after about 6 s of virtual time.
"$root/build/bin/fwmain5360" --state "$state" --stop-after 15
