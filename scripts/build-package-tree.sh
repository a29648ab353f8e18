#!/usr/bin/env bash
# Configures and builds the tree the Debian packages and the ABI check are made from (the first
# argument, default build/deb): the prefix /usr, optimised with debug information (CPack strips the
# packaged copies; the ABI check reads the types from the debug information), without the tests
# and the benchmarks, warnings as errors.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/deb}
cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DCHS_BUILD_TESTS=OFF -DCHS_BUILD_BENCH=OFF -DCHS_WARNINGS_AS_ERRORS=ON >/dev/null
cmake --build "$tree" -j "$(nproc)"
