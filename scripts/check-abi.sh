#!/usr/bin/env bash
# Compares the ABI of every installed platform library with its baseline in abi/ (written by
# libabigail's abidw, Debian abigail-tools) and fails on a change that breaks programs built
# against the baseline (a function, variable or symbol removed, or changed), unless that library's
# SONAME number was raised (CHS_SOVERSION in CMakeLists.txt). Added functions and variables are
# compatible: they pass, with a note to refresh the baseline.
#
#   scripts/check-abi.sh [TREE]            compare TREE (default build/deb, made by
#                                          scripts/build-package-tree.sh when missing)
#   scripts/check-abi.sh --update [TREE]   write the baselines from TREE (commit them with the change)
#
# The plug-in module is left out: it is loaded by name, not linked, and hosts check it through its
# compatibility query (kCommunicationHistoryPluginAbiVersion). abi/internal.suppr names what no
# program built against the installed headers can reach (the store's Impl, internal namespaces,
# test hooks): changes there are not ABI changes.
set -euo pipefail
cd "$(dirname "$0")/.."
update=false
if [ "${1:-}" = "--update" ]; then
  update=true
  shift
fi
tree=${1:-build/deb}
baselines=abi
libraries="EmbeddedHost MivoSupport NerraCoreUtils ServicesFramework SystemMonitor mivocommunicationhistory mivologger"

if [ ! -d "$tree/lib/communication-history" ]; then
  scripts/build-package-tree.sh "$tree" >/dev/null
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/chs-abi-check-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The ABI of one library without paths of the machine that built it: source files named by an
# absolute path (a build that does not map them) are named from the tree, as a build tree inside
# it names them.
source_root=$(pwd)
describe() {
  abidw --no-corpus-path --no-comp-dir-path --no-show-locs --type-id-style hash "$1" |
    sed "s|path='${source_root}/|path='../../|g"
}
soname_of() {
  sed -n "s/^<abi-corpus [^>]*soname='\([^']*\)'.*/\1/p" "$1" | head -1
}
# The sum of the numbers before WORD in the change summaries of an abidiff report, less those
# filtered out as harmless ("1 Changed (1 filtered out)").
count_of() {
  local word=$1 report=$2 total=0 number filtered line
  while IFS= read -r line; do
    number=$(sed -n "s/.* \([0-9]\+\) $word.*/\1/p" <<<" $line")
    filtered=$(sed -n "s/.* [0-9]\+ $word (\([0-9]\+\) filtered).*/\1/p" <<<" $line")
    total=$((total + ${number:-0} - ${filtered:-0}))
  done < <(grep -E "changes summary:" "$report")
  echo "$total"
}

failures=0
for name in $libraries; do
  library=$(readlink -f "$tree/lib/communication-history/lib$name.so")
  baseline=$baselines/lib$name.abi
  describe "$library" >"$work/lib$name.abi"
  if $update; then
    mkdir -p "$baselines"
    cp "$work/lib$name.abi" "$baseline"
    echo "lib$name: baseline written ($(soname_of "$baseline"))"
    continue
  fi
  if [ ! -f "$baseline" ]; then
    echo "FAILED: lib$name has no ABI baseline ($baseline): scripts/check-abi.sh --update" >&2
    failures=$((failures + 1))
    continue
  fi
  old_soname=$(soname_of "$baseline")
  new_soname=$(soname_of "$work/lib$name.abi")
  status=0
  abidiff --suppressions "$baselines/internal.suppr" "$baseline" "$work/lib$name.abi" >"$work/lib$name.diff" 2>&1 ||
    status=$?
  if [ $((status & 3)) -ne 0 ]; then
    cat "$work/lib$name.diff" >&2
    echo "FAILED: abidiff could not compare lib$name (status $status)" >&2
    failures=$((failures + 1))
    continue
  fi
  if [ "$status" -eq 0 ]; then
    echo "lib$name: ABI as in the baseline ($new_soname)"
    continue
  fi
  breaking=$(( $(count_of Removed "$work/lib$name.diff") + $(count_of Changed "$work/lib$name.diff") ))
  if [ $((status & 8)) -eq 0 ] && [ "$breaking" -eq 0 ]; then
    echo "lib$name: compatible additions to the ABI; refresh the baseline (scripts/check-abi.sh --update)"
    continue
  fi
  if [ "${new_soname##*.so.}" -gt "${old_soname##*.so.}" ] 2>/dev/null; then
    echo "lib$name: incompatible ABI change with the SONAME raised ($old_soname to $new_soname); refresh the baseline"
    continue
  fi
  cat "$work/lib$name.diff"
  echo "FAILED: lib$name changed its ABI incompatibly and its SONAME stayed $new_soname: keep the ABI, or raise CHS_SOVERSION and refresh the baselines" >&2
  failures=$((failures + 1))
done

if [ "$failures" -ne 0 ]; then
  exit 1
fi
$update || echo "the ABI checks passed"
