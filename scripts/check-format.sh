#!/usr/bin/env bash
# Checks that the C++ lines a change touches follow .clang-format. Only touched lines are looked
# at: files are formatted as they are worked on, never all at once.
#
#   scripts/check-format.sh [BASE]
#
# The change is what lies between BASE and the working tree. Without BASE it is what the branch
# adds to its upstream (the merge base with origin/main), or, on main itself, the last commit
# (a merge commit: everything it brought in). Prints the reformatting it wants and fails when
# there is any.
set -euo pipefail
cd "$(dirname "$0")/.."

format_diff=$(command -v clang-format-diff-14 || command -v clang-format-diff || true)
if [ -z "$format_diff" ]; then
  echo "clang-format-diff is missing (scripts/install-deps.sh installs clang-format)" >&2
  exit 1
fi

base=${1:-}
if [ -z "$base" ]; then
  upstream=$(git merge-base HEAD origin/main 2>/dev/null || true)
  if [ -n "$upstream" ] && [ "$upstream" != "$(git rev-parse HEAD)" ]; then
    base=$upstream
  elif git rev-parse -q --verify HEAD^ >/dev/null; then
    base=HEAD^
  else
    echo "no earlier commit to compare with: nothing to check"
    exit 0
  fi
fi

# -M: a file that only moved has no touched lines.
changes=$(git diff -U0 -M --no-color "$base" -- '*.cpp' '*.h')
if [ -z "$changes" ]; then
  echo "no C++ line changed since $(git rev-parse --short "$base")"
  exit 0
fi
wanted=$("$format_diff" -p1 -style=file <<<"$changes")
if [ -n "$wanted" ]; then
  echo "$wanted"
  echo "lines changed since $(git rev-parse --short "$base") do not follow .clang-format (above: what it wants)" >&2
  exit 1
fi
echo "the C++ lines changed since $(git rev-parse --short "$base") follow .clang-format"
