#!/usr/bin/env bash
# Checks the formatting, then builds and runs every test, in the default preset and again
# under the sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh all
scripts/check-format.sh
jobs=$(nproc)
for preset in default asan; do
  echo "== $preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
