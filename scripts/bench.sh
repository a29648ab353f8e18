#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the benchmarks: every figure
# beside its ceiling (raw SQLite or a plain loop doing the same work in the same run) and the
# ratio. A figure that reports an error fails the script. Extra arguments go to the benchmark program, e.g. --benchmark_out=results.json.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release --target history-bench
exec build/release/bin/history-bench "$@"
