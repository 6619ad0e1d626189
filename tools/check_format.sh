#!/usr/bin/env bash
# Fails, naming the files, when a tracked C++ file differs from what clang-format
# (with the root .clang-format) would make of it.
set -euo pipefail
cd "$(dirname "$0")/.."
bad=$(git ls-files -z '*.cpp' '*.h' '*.inc' '*.hpp' '*.cc' |
  xargs -0 -r -n 16 -P "$(nproc)" sh -c 'for f; do [ -f "$f" ] && ! clang-format --dry-run --Werror "$f" >/dev/null 2>&1 && echo "$f"; done; exit 0' sh |
  sort)
if [ -n "$bad" ]; then
  echo "These C++ files are not formatted as .clang-format says (run clang-format -i on them):" >&2
  echo "$bad" | sed 's/^/  /' >&2
  exit 1
fi
echo "Formatting: every C++ file matches .clang-format"
