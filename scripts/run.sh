#!/usr/bin/env bash
# Builds the tool, the simulated card board and tolvane-card (nothing else: no tests, no
# benchmarks), starts the board on COM1 and then the tool; when the tool ends, the board
# ends. Options go to the board.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh build
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target tolvane tolvane-board tolvane-card

bin=build/default
board_log=$(mktemp)
"$bin/tools/board/tolvane-board" --name COM1 "$@" >"$board_log" 2>&1 &
board=$!
trap 'kill "$board" 2>/dev/null; wait "$board" 2>/dev/null; rm -f "$board_log"' EXIT

# The tool finds the board once it has registered its port.
for _ in $(seq 100); do
  grep -q 'listening' "$board_log" && break
  kill -0 "$board" 2>/dev/null || { cat "$board_log" >&2; exit 1; }
  sleep 0.05
done
grep -q 'listening' "$board_log" || { echo "the board did not start" >&2; cat "$board_log" >&2; exit 1; }
sed -n 1p "$board_log"

"$bin/app/tolvane"
