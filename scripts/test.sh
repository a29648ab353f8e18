#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the whole suite under
# address+undefined sanitizers (dev) and under thread sanitizer (tsan), warnings as errors,
# then a short run of each fuzz target. Every stage runs even when an earlier one failed, and
# the last lines say which stages passed and which failed.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

jobs=$(nproc)
status=0
summary=()

# Runs one stage and records its result; a failure is remembered, not fatal.
stage() {
  local name=$1
  shift
  echo "=== ${name}"
  if "$@"; then
    summary+=("passed  ${name}")
  else
    summary+=("FAILED  ${name}")
    status=1
    return 1
  fi
}

for preset in dev tsan; do
  if stage "build ${preset}" bash -c "cmake --preset '$preset' -DCHS_WARNINGS_AS_ERRORS=ON >/dev/null && cmake --build --preset '$preset' -j '$jobs'"; then
    stage "tests ${preset}" ctest --preset "$preset" -j "$jobs" || true
  else
    summary+=("skipped tests ${preset} (its build failed)")
  fi
done

if [ -x scripts/fuzz.sh ]; then
  stage "fuzz (short run of each target)" scripts/fuzz.sh --short || true
fi

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $status
