#!/usr/bin/env bash
# Builds the Debian packages (cmake/Packaging.cmake) and uses them as a Debian system would:
#   1. builds the package tree (scripts/build-package-tree.sh, the first argument, default
#      build/deb) and the packages with CPack; lintian reports no error on them (its warnings
#      are printed);
#   2. installs them with dpkg -i into this machine's /usr;
#   3. builds examples/embed against /usr, through the CMake package and through pkg-config as
#      docs/embedding.md says, and runs both; the console from /usr shows the example's call dated
#      today and runs its demo; its man page and bash completion are in place;
#   4. removes the packages with dpkg --purge and finds nothing of them left behind.
# The packages are removed on every way out, a failure included, so that the machine's /usr holds
# them only while the checks run. dpkg runs through sudo when the script is not run as root.
set -euo pipefail
cd "$(dirname "$0")/.."
tree=${1:-build/deb}
packages=(history-console libcommunication-history-dev libcommunication-history0)
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
source scripts/consumer-checks.sh

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi
for package in "${packages[@]}"; do
  if dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "installed"; then
    echo "$package is installed already; remove it first (dpkg --purge $package)" >&2
    exit 1
  fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/chs-package-check-XXXXXX")
installed=false
# dpkg waits for a lock another installation holds, for a while.
dpkg_locked() {
  local attempt
  for attempt in $(seq 1 60); do
    if "${sudo_cmd[@]}" "$@" 2>"$work/dpkg.log"; then
      return 0
    fi
    grep -q "lock" "$work/dpkg.log" || break
    sleep 2
  done
  cat "$work/dpkg.log" >&2
  return 1
}
remove_packages() {
  if $installed; then
    dpkg_locked dpkg --purge "${packages[@]}" >/dev/null || echo "FAILED: dpkg --purge ${packages[*]}" >&2
    installed=false
  fi
}
trap 'remove_packages; rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

echo "--- the package tree and the packages"
scripts/build-package-tree.sh "$tree" >"$work/build.log" 2>&1 || { tail -40 "$work/build.log" >&2; echo "FAILED: the package tree" >&2; exit 1; }
rm -f "$tree"/*.deb
(cd "$tree" && cpack -G DEB) >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log" >&2; echo "FAILED: cpack" >&2; exit 1; }
debs=()
for package in "${packages[@]}"; do
  deb=$(ls "$tree/${package}_"*.deb 2>/dev/null | head -1)
  [ -n "$deb" ] || { echo "FAILED: no package $package" >&2; exit 1; }
  debs+=("$deb")
  echo "$(basename "$deb"): $(dpkg-deb -f "$deb" Depends)"
done

echo "--- lintian"
# Errors fail the check; warnings are shown.
lintian --allow-root --tag-display-limit 0 "${debs[@]}" >"$work/lintian.log" 2>&1 || true
cat "$work/lintian.log"
if grep -q '^E: ' "$work/lintian.log"; then
  fail "lintian reports errors"
fi

echo "--- dpkg -i"
# Everything the packages hold, to look for after the removal.
for deb in "${debs[@]}"; do
  dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\.||'
done | sort -u >"$work/package.files"
installed=true
dpkg_locked dpkg -i "${debs[@]}" >/dev/null || { echo "FAILED: dpkg -i" >&2; exit 1; }

echo "--- man page and bash completion"
man -w history-console >/dev/null 2>&1 || fail "man history-console finds no page"
man history-console 2>/dev/null | grep -q -- '--data-dir' || fail "the man page does not describe --data-dir"
completion=$(bash -c 'source /usr/share/bash-completion/completions/history-console
  COMP_WORDS=(history-console --re); COMP_CWORD=1; _history_console; echo "${COMPREPLY[*]}"')
[ "$completion" = "--read-only" ] || fail "bash completion of --re gives '$completion', not --read-only"

echo "--- examples/embed against /usr"
since=$(date +%s)
if build_example_with_cmake "" "$work/embed-build"; then
  run_example "$work/embed-build/embed-history" "$work/history-cmake" \
    && expect_call_dated_today /usr/bin/history-console "$work/history-cmake" "$since"
fi
build_example_with_pkg_config "$work/embed-pkg-config" && run_example "$work/embed-pkg-config" "$work/history-pkg-config" || true

echo "--- the console's demo from /usr"
if ! /usr/bin/history-console --demo >"$work/demo.out" 2>"$work/demo.log"; then
  tail -20 "$work/demo.log" >&2
  fail "the installed console's demo failed"
fi

echo "--- dpkg --purge"
remove_packages
while IFS= read -r file; do
  [ -z "$file" ] && continue
  [ -e "$file" ] || [ -L "$file" ] || continue
  # Directories the system has anyway stay; the project's own must go.
  if [ -d "$file" ] && ! [ -L "$file" ]; then
    case "$file" in
      *communication-history* | *CommunicationHistory*) fail "left behind: $file" ;;
    esac
    continue
  fi
  fail "left behind: $file"
done <"$work/package.files"

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the packages failed" >&2
  exit 1
fi
echo "the package checks passed"
