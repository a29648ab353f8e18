#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the whole suite under
# address+undefined sanitizers (dev) and under thread sanitizer (tsan), warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
status=0
for preset in dev tsan; do
  echo "=== ${preset}: configure and build"
  cmake --preset "$preset" -DCHS_WARNINGS_AS_ERRORS=ON >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: tests"
  if ! ctest --preset "$preset" -j "$jobs"; then
    status=1
  fi
done

if [ -x scripts/fuzz.sh ]; then
  echo "=== fuzz: short run of each target"
  scripts/fuzz.sh --short || status=1
fi
exit $status
