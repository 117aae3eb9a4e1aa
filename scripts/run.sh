#!/usr/bin/env bash
# The main job: builds everything and boots a simulated model 5360 printer
# for a few seconds of virtual time, showing its console.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" plain
state=$(mktemp -d)
"$root/build/bin/fwmain5360" --state "$state" --stop-after 5
