#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the console host's demo. Everything
# but the demo itself goes to standard error, so `scripts/demo.sh --json | jq .` reads only the demo.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
cmake --preset release -DCHS_BUILD_TESTS=OFF >&2
cmake --build --preset release --target history-console CommunicationHistoryService >&2
exec build/release/bin/history-console --demo "$@"
