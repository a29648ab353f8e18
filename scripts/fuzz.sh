#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, libFuzzer, address and undefined-behaviour
# sanitizers) and runs each one on its seed corpus for a bounded time.
#
#   scripts/fuzz.sh --short            every target for 20 s (what scripts/test.sh runs)
#   scripts/fuzz.sh [SECONDS]          every target for SECONDS (default 300)
#   scripts/fuzz.sh SECONDS TARGET...  only the named targets
#
# Prints the executions of each target. Exits non-zero when a target crashes, leaks, hangs or
# fails one of its checks; the input that did it is kept in build/fuzz/findings/<target>/ and can
# be replayed with build/fuzz/bin/<target> <file>. New inputs found on the way are kept in
# build/fuzz/corpus/<target>/, not in the seed corpora under fuzz/corpus/.
set -euo pipefail
cd "$(dirname "$0")/.."

all_targets=(sip_uri_fuzzer history_file_name_fuzzer history_item_fuzzer store_open_fuzzer)
seconds=300
if [ "${1:-}" = "--short" ]; then
  seconds=20
  shift
elif [ -n "${1:-}" ]; then
  seconds=$1
  shift
fi
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  targets=("${all_targets[@]}")
fi

jobs=$(nproc)
if [ "$jobs" -gt 8 ]; then
  jobs=8
fi
build=build/fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs" --target "${targets[@]}"

status=0
printf '%-26s %12s  %s\n' "target" "executions" "result"
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  findings="$build/findings/$target"
  log="$build/$target.log"
  mkdir -p "$corpus" "$findings"
  cp -n fuzz/corpus/"$target"/* "$corpus"/ 2>/dev/null || true
  # A history file is a few pages of 4 KiB; the other inputs are short texts.
  max_len=4096
  if [ "$target" = store_open_fuzzer ]; then
    max_len=65536
  fi
  result=ok
  if ! "$build/bin/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len="$max_len" \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1; then
    result="FAILED (see $log)"
    status=1
  fi
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  printf '%-26s %12s  %s\n' "$target" "${executions:-?}" "$result"
  if [ "$result" != ok ]; then
    grep -E 'ERROR|property failed|SUMMARY|Test unit written' "$log" | head -20 || true
  fi
done
exit $status
