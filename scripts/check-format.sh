#!/usr/bin/env bash
# Fails, naming the files, when a tracked C++ file is not laid out as
# .clang-format states it (braces on every body included). Run with --fix
# to rewrite them in place.
set -euo pipefail
cd "$(dirname "$0")/.."

# One release of clang-format, so the layout does not move with each newer
# one; InsertBraces needs 15 or later.
format=clang-format-16
if ! command -v "$format" >/dev/null; then
  echo "check-format: needs $format (scripts/setup.sh installs it)" >&2
  exit 1
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.inc')
if [ "${1:-}" = "--fix" ]; then
  "$format" -i "${files[@]}"
  exit 0
fi
bad=()
for file in "${files[@]}"; do
  "$format" --dry-run --Werror "$file" >/dev/null 2>&1 || bad+=("$file")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "check-format: not laid out as .clang-format says (scripts/check-format.sh --fix):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "check-format: ${#files[@]} files laid out as .clang-format says"
