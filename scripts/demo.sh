#!/usr/bin/env bash
# Installs what is missing, builds the release preset and runs the console host's demo. Everything
# but the demo itself goes to standard error, so `scripts/demo.sh --json | jq .` reads only the demo.
#
# With --web (and nothing else): the console records a week of calls and chats
# (examples/web-demo.script) into a fresh temporary data directory, and history-web serves the
# live view of it and prints the address to open, until Ctrl-C; the directory is removed then.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh >&2
cmake --preset release -DCHS_BUILD_TESTS=OFF >&2
if [ "${1:-}" = --web ]; then
  cmake --build --preset release --target history-console history-web CommunicationHistoryService >&2
  data=$(mktemp -d "${TMPDIR:-/tmp}/history-web-demo-XXXXXX")
  trap 'rm -rf "$data"' EXIT
  build/release/bin/history-console --data-dir "$data" --bail examples/web-demo.script >/dev/null
  echo "Open the address below in a browser; Ctrl-C stops the view." >&2
  # Ctrl-C reaches history-web too; it stops the plug-in cleanly, then the directory goes.
  build/release/bin/history-web --data-dir "$data" || true
  exit 0
fi
cmake --build --preset release --target history-console CommunicationHistoryService >&2
exec build/release/bin/history-console --demo "$@"
