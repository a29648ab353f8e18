#!/usr/bin/env bash
# The layers build from the bottom up: no source of the platform layer includes a header of the
# plug-in (anything under services/), with two exceptions, each for a reason:
#   - the services framework builds on the object model's base interfaces (UnifiedService,
#     UnifiedBusinessObject and its notifiers): the framework's objects are those objects;
#   - the embedding host assembles a host around the plug-in, so it sees the plug-in's entry point
#     and the published interfaces it hands to the host.
# Prints each include that breaks the rule and fails if there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

plugin_header_roots=(services/communicationhistoryservice/include
                     services/communicationhistoryservice/generated/include
                     services/communicationhistoryservice/src)
framework_may_include='^objectmodel/(UnifiedService|UnifiedBusinessObject|UnifiedBusinessObjectNotifiersImpl)\.h$'

violations=0
while IFS=: read -r file _ include; do
  header=$(sed -E 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"$include")
  from_plugin=false
  for root in "${plugin_header_roots[@]}"; do
    if [ -e "$root/$header" ]; then
      from_plugin=true
    fi
  done
  $from_plugin || continue
  case "$file" in
    platform/embeddedhost/*) continue ;;
    platform/servicesframework/* | platform/include/ServicesFramework/*)
      [[ "$header" =~ $framework_may_include ]] && continue ;;
  esac
  echo "$file includes the plug-in's header \"$header\""
  violations=$((violations + 1))
done < <(grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' platform --include='*.h' --include='*.cpp')

if [ "$violations" -ne 0 ]; then
  echo "$violations include(s) of the platform layer reach up into the plug-in" >&2
  exit 1
fi
echo "the platform layer includes nothing of the plug-in beyond the documented exceptions"
