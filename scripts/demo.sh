#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the console host's demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release -DCHS_BUILD_TESTS=OFF >/dev/null
cmake --build --preset release --target history-console CommunicationHistoryService
exec build/release/bin/history-console --demo "$@"
