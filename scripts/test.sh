#!/usr/bin/env bash
# Installs what is missing, checks the format of the C++ lines the change touches
# (scripts/check-format.sh), then builds and runs every test: the whole suite under
# address+undefined sanitizers (dev) and under thread sanitizer (tsan), warnings as errors, a clang
# build of every target with the lock annotations checked (-Wthread-safety, build only), the
# installation (a minimal build installed into a temporary prefix, the example host built and run
# against it; see scripts/check-install.sh), the Debian packages (built, checked by lintian,
# installed with dpkg -i, used from /usr and removed; scripts/check-packages.sh), the ABI of the
# platform libraries against their baselines (scripts/check-abi.sh), a smoke run of every benchmark
# (each figure once with a few samples in the release build: no goal is checked, a figure that
# reports an error fails the stage), then a short run of each fuzz target. Every stage runs even
# when an earlier one failed, and the last lines say which stages passed and which failed.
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

stage "layers build from the bottom up" scripts/check-layers.sh || true
stage "format of the C++ lines the change touches" scripts/check-format.sh || true

dev_built=false
for preset in dev tsan; do
  if stage "build ${preset}" bash -c "cmake --preset '$preset' -DCHS_WARNINGS_AS_ERRORS=ON >/dev/null && cmake --build --preset '$preset' -j '$jobs'"; then
    [ "$preset" = dev ] && dev_built=true
    stage "tests ${preset}" ctest --preset "$preset" -j "$jobs" || true
  else
    summary+=("skipped tests ${preset} (its build failed)")
  fi
done

# Every figure once, in the build that ./scripts/bench.sh runs (the memory figures need the plain
# allocator), so that a benchmark that stopped working fails here and not only in a full run.
stage "benchmarks (smoke run of every figure)" bash -c "cmake --preset release >/dev/null && cmake --build --preset release -j '$jobs' --target history-bench && build/release/bin/history-bench --smoke" || true

# Build only: the lock annotations are checked at compile time; the tests ran above.
stage "build clang thread-safety" bash -c "cmake --preset clang-thread-safety >/dev/null && cmake --build --preset clang-thread-safety -j '$jobs'" || true

# The installed console is checked too when the dev build has one.
console_build=()
if $dev_built; then
  console_build=(build/dev)
fi
stage "install into a prefix, example host built and run against it" scripts/check-install.sh "${console_build[@]}" || true

# One tree, configured for /usr (build/deb), gives the packages and the libraries whose ABI is
# compared; the ABI check builds it when the package stage could not.
stage "Debian packages built, lintian, dpkg -i, used from /usr, dpkg --purge" scripts/check-packages.sh build/deb || true
stage "ABI of the platform libraries against abi/" scripts/check-abi.sh build/deb || true

if [ -x scripts/fuzz.sh ]; then
  stage "fuzz (short run of each target)" scripts/fuzz.sh --short || true
fi

echo
echo "=== summary"
printf '%s\n' "${summary[@]}"
exit $status
