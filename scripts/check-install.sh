#!/usr/bin/env bash
# Proves that the project can be consumed the way C++ libraries on Debian are:
#   1. a build with the console, the tests and the benchmarks switched off configures without
#      looking for what only they need (libedit, CLI11, nlohmann-json, libphonenumber, protobuf,
#      GoogleTest, Google Benchmark), builds, and installs into a temporary prefix; each install
#      component (runtime, dev) installs its part alone;
#   2. the installed libraries, in their private directory, carry versioned SONAMEs, and no
#      installed binary has a RUNPATH other than one relative to itself ($ORIGIN);
#   3. pkg-config gives flags for every platform library from that prefix, inside it;
#   4. with the build tree removed, examples/embed (copied elsewhere) builds against the prefix
#      alone, through the CMake package without setting the standard, and through pkg-config with
#      the run path docs/embedding.md gives; both run and print the recorded call;
#   5. the console of an existing build (the first argument, e.g. build/dev), installed too, runs
#      its demo from the installed prefix, and shows the example's call dated today.
# Temporary files go to a directory of its own, removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
source_root=$(pwd)
console_build=${1:-}

work=$(mktemp -d "${TMPDIR:-/tmp}/chs-install-check-XXXXXX")
trap 'rm -rf "$work"' EXIT
build=$work/build
prefix=$work/prefix
failures=0

fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
source scripts/consumer-checks.sh

echo "--- configure and build without the console, the tests and the benchmarks"
# Each package that only the console, the tests or the benchmarks need is made unfindable: a build
# that still asked for one would stop here.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX="$prefix" \
  -DCHS_BUILD_CONSOLE=OFF -DCHS_BUILD_TESTS=OFF -DCHS_BUILD_BENCH=OFF -DCHS_WARNINGS_AS_ERRORS=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_nlohmann_json=ON -DCMAKE_DISABLE_FIND_PACKAGE_CLI11=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON >/dev/null
# libphonenumber is found by path, not as a package: its cache entries must not exist.
if grep -E '^(PHONENUMBER|LIBEDIT|PROTOBUF|GTEST|GMOCK|benchmark|nlohmann|CLI11)' "$build/CMakeCache.txt"; then
  fail "the minimal build looked for a dependency of the console, the tests or the benchmarks"
fi
if ! cmake --build "$build" -j "$(nproc)" >"$work/build.log" 2>&1; then
  tail -40 "$work/build.log" >&2
  echo "FAILED: the minimal build" >&2
  exit 1
fi
cmake --install "$build" >/dev/null

libdir=$(grep -E '^CMAKE_INSTALL_LIBDIR:' "$build/CMakeCache.txt" | cut -d= -f2)
private_libdir=$libdir/communication-history
version=$(grep -E '^CMAKE_PROJECT_VERSION:' "$build/CMakeCache.txt" | cut -d= -f2)
plugin=$prefix/$private_libdir/plugins/libCommunicationHistoryService.so

echo "--- install components one by one"
# What each component installs alone, relative to its prefix: every file must be in the whole
# install, and each component holds what its package needs.
for component in runtime dev; do
  cmake --install "$build" --component "$component" --prefix "$work/component-$component" >/dev/null
  (cd "$work/component-$component" && find . -type f -o -type l) | sort >"$work/component-$component.files"
  while IFS= read -r file; do
    [ -e "$prefix/$file" ] || [ -L "$prefix/$file" ] || fail "component $component installs $file, which the whole install lacks"
  done <"$work/component-$component.files"
done
grep -q "^\./$private_libdir/libServicesFramework\.so\.0$" "$work/component-runtime.files" || fail "component runtime lacks the libraries"
grep -q "^\./$private_libdir/plugins/libCommunicationHistoryService\.so$" "$work/component-runtime.files" || fail "component runtime lacks the plug-in"
grep -q "^\./$private_libdir/libServicesFramework\.so$" "$work/component-runtime.files" && fail "component runtime holds a link name"
grep -q "^\./$private_libdir/libServicesFramework\.so$" "$work/component-dev.files" || fail "component dev lacks the link names"
grep -q '^\./include/communication-history/EmbeddedHost/EmbeddedHost\.h$' "$work/component-dev.files" || fail "component dev lacks the headers"
grep -q "^\./$libdir/cmake/CommunicationHistory/CommunicationHistoryConfig\.cmake$" "$work/component-dev.files" || fail "component dev lacks the CMake package"
grep -q "^\./$libdir/pkgconfig/communication-history-embeddedhost\.pc$" "$work/component-dev.files" || fail "component dev lacks the pkg-config files"
# Nothing of the platform lands in the system's libdir itself.
if ls "$prefix/$libdir"/lib*.so* >/dev/null 2>&1; then
  fail "libraries installed into $libdir itself: $(ls "$prefix/$libdir"/lib*.so*)"
fi

echo "--- SONAMEs and RUNPATHs of what was installed"
# Versioned SONAMEs; the plug-in, loaded by its file name, has that name as its SONAME.
expected_libraries="EmbeddedHost MivoSupport NerraCoreUtils ServicesFramework SystemMonitor mivocommunicationhistory mivologger"
for name in $expected_libraries; do
  library=$prefix/$private_libdir/lib$name.so
  soname=$(readelf -d "$library" 2>/dev/null | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
  [[ "$soname" =~ ^lib$name\.so\.[0-9]+$ ]] || fail "lib$name.so has the SONAME '$soname', not lib$name.so.<number>"
  [ -f "$prefix/$private_libdir/lib$name.so.$version" ] || fail "lib$name.so.$version is not installed"
done
[ -f "$plugin" ] || fail "the plug-in is not in the plug-in directory"
# RUNPATHs: every installed ELF file; none may point outside itself.
check_runpaths() {
  local file runpath
  while IFS= read -r -d '' file; do
    if ! readelf -h "$file" >/dev/null 2>&1; then
      continue
    fi
    runpath=$(readelf -d "$file" | sed -n 's/.*(\(RUNPATH\|RPATH\)).*\[\(.*\)\]/\2/p')
    case "$runpath" in
      '' | '$ORIGIN' | '$ORIGIN/'*) ;;
      *) fail "$file has the RUNPATH '$runpath'" ;;
    esac
    if [[ "$runpath" == *"$source_root"* || "$runpath" == *"$build"* ]]; then
      fail "$file has a RUNPATH into the build tree: $runpath"
    fi
  done < <(find "$1" -type f -print0)
}
check_runpaths "$prefix"

echo "--- pkg-config from the prefix"
export PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
for pc in "$PKG_CONFIG_PATH"/*.pc; do
  package=$(basename "$pc" .pc)
  if ! flags=$(pkg-config --cflags --libs "$package"); then
    fail "pkg-config cannot resolve $package"
    continue
  fi
  echo "$package: $flags"
  for flag in $flags; do
    case "$flag" in
      -I* | -L*)
        directory=$(realpath -m "${flag:2}")
        [[ "$directory" == "$prefix"/* ]] || fail "$package points outside the prefix: $flag"
        ;;
    esac
  done
done
[ "$(ls "$PKG_CONFIG_PATH"/*.pc | wc -l)" -eq 7 ] || fail "not one pkg-config file per platform library"

echo "--- examples/embed against the prefix alone"
rm -rf "$build"
cp -r examples/embed "$work/embed"
since=$(date +%s)
if build_example_with_cmake "$prefix" "$work/embed-build"; then
  if grep -rl --include='*.ninja' --include='*.txt' --include='*.json' "$source_root" "$work/embed-build" >/dev/null; then
    fail "the example's build refers to the source tree"
  fi
  run_example "$work/embed-build/embed-history" "$work/history-cmake" || true
fi
# The same source through pkg-config's flags, run as built (no LD_LIBRARY_PATH).
build_example_with_pkg_config "$work/embed-pkg-config" && run_example "$work/embed-pkg-config" "$work/history-pkg-config" || true

if [ -n "$console_build" ]; then
  echo "--- the console of $console_build, installed"
  cmake --install "$console_build" --prefix "$work/console" >/dev/null
  check_runpaths "$work/console"
  if ! "$work/console/bin/history-console" --demo >"$work/demo.out" 2>"$work/demo.log"; then
    tail -20 "$work/demo.log" >&2
    fail "the installed console's demo failed"
  fi
  # It loads the installed plug-in, not the one of the build it came from.
  status=$(echo status | "$work/console/bin/history-console" --json --data-dir "$work/console-history" 2>/dev/null)
  installed_plugin=$(realpath "$work/console/$private_libdir/plugins/libCommunicationHistoryService.so")
  grep -qF "\"plugin\":\"$installed_plugin\"" <<<"$status" || fail "the installed console did not load the installed plug-in: $status"
  [ -f "$work/history-cmake/history/alice%40example%2Ecom.sqlite" ] \
    && expect_call_dated_today "$work/console/bin/history-console" "$work/history-cmake" "$since"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the installation failed" >&2
  exit 1
fi
echo "the installation checks passed"
