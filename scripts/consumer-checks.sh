# Checks shared by scripts/check-install.sh and scripts/check-packages.sh: a host of one's own,
# built the ways docs/embedding.md says, against an installation, and the console reading what it
# recorded. Sourced; the caller defines fail() and the directory $work for temporary files.

# build_example_with_cmake PREFIX_PATH OUTPUT_DIR: examples/embed through the CMake package,
# without setting the standard (the package's targets bring C++20). An empty PREFIX_PATH finds the
# package in the system's places.
build_example_with_cmake() {
  local prefix_path=$1 output=$2
  local arguments=(-S "$work/embed" -B "$output" -G Ninja -DCMAKE_FIND_PACKAGE_NO_PACKAGE_REGISTRY=ON)
  [ -n "$prefix_path" ] && arguments+=(-DCMAKE_PREFIX_PATH="$prefix_path")
  [ -d "$work/embed" ] || cp -r examples/embed "$work/embed"
  if ! cmake "${arguments[@]}" >"$work/embed-configure.log" 2>&1 || ! cmake --build "$output" >"$work/embed-build.log" 2>&1; then
    cat "$work/embed-configure.log" "$work/embed-build.log" >&2 2>/dev/null || true
    fail "the example does not build through the CMake package"
    return 1
  fi
}

# build_example_with_pkg_config OUTPUT: the same source through pkg-config, with the run path the
# documentation gives (the libdir of the pkg-config file).
build_example_with_pkg_config() {
  local output=$1
  [ -d "$work/embed" ] || cp -r examples/embed "$work/embed"
  # shellcheck disable=SC2046
  ${CXX:-g++} -std=c++20 "$work/embed/main.cpp" -o "$output" \
    $(pkg-config --cflags --libs communication-history-embeddedhost) \
    -Wl,-rpath,"$(pkg-config --variable=libdir communication-history-embeddedhost)" \
    || { fail "the example does not build with pkg-config's flags"; return 1; }
}

# run_example BINARY ROOT: runs one build of the example on the fresh history root ROOT and checks
# what it printed and that it left its user's history file.
run_example() {
  local binary=$1 root=$2 output
  if ! output=$("$binary" "$root" 2>"$work/embed.log"); then
    cat "$work/embed.log" >&2
    fail "$(basename "$binary") failed"
    return 1
  fi
  echo "$output"
  grep -qx '  added #1 call with Bob (+15550101), 60 s' <<<"$output" || fail "$(basename "$binary") did not print the recorded call"
  grep -qx 'shut down cleanly' <<<"$output" || fail "$(basename "$binary") did not shut down cleanly"
  [ -f "$root/history/alice%40example%2Ecom.sqlite" ] || fail "$(basename "$binary") left no history file of its user"
}

# expect_call_dated_today CONSOLE ROOT SINCE: the console, reading the example's history file,
# shows its call on the UTC date of today, or on that of SINCE (seconds since 1970, taken before
# the example ran) when midnight passed in between.
expect_call_dated_today() {
  local console=$1 root=$2 since=$3 listing
  listing=$("$console" --utc --file "$root/history/alice%40example%2Ecom.sqlite" <<<"calls" 2>"$work/console.log") \
    || { cat "$work/console.log" >&2; fail "the console cannot list the example's calls"; return 1; }
  echo "$listing"
  local today before
  today=$(date -u +%F)
  before=$(date -u -d "@$since" +%F)
  grep -E "^1 +($today|$before) [0-9]{2}:[0-9]{2} \+00:00 +received audio .* Bob +\+15550101 " <<<"$listing" >/dev/null \
    || fail "the console does not show the example's call dated today ($today)"
}
