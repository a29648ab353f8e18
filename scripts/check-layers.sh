#!/usr/bin/env bash
# The layers build from the bottom up: support and the other platform libraries (platform/), then
# the plug-in (services/), then the hosts (hosts/). No source of the platform layer includes a
# header of the plug-in or of a host, and no source of the plug-in includes a header of a host.
# Prints each include that breaks the rule and fails if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

plugin_header_roots=(services/communicationhistoryservice/include
                     services/communicationhistoryservice/generated/include
                     services/communicationhistoryservice/src)
host_header_roots=(hosts/embedded/include hosts/embedded/src hosts/console/src hosts/web/src)

violations=0
# check LAYER_DIR WHAT ROOT...: every quoted include under LAYER_DIR that names a header found
# under one of the ROOTs breaks the rule.
check() {
  local layer=$1 what=$2
  shift 2
  local file include header root
  while IFS=: read -r file _ include; do
    header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"$include")
    for root in "$@"; do
      if [ -e "$root/$header" ]; then
        echo "$file includes the ${what}'s header \"$header\""
        violations=$((violations + 1))
        break
      fi
    done
  done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$layer" --include='*.h' --include='*.cpp')
}

check platform plug-in "${plugin_header_roots[@]}"
check platform host "${host_header_roots[@]}"
check services host "${host_header_roots[@]}"

if [ "$violations" -ne 0 ]; then
  echo "$violations include(s) reach up a layer" >&2
  exit 1
fi
echo "each layer includes only what lies below it"
