#!/usr/bin/env bash
# Fails, listing the files, when a tracked C or C++ source differs from what
# clang-format makes of it with the tree's .clang-format. "--fix" rewrites them.
set -euo pipefail
cd "$(dirname "$0")/.."
tool=$(command -v clang-format-14 || command -v clang-format)
fix=0
[[ "${1:-}" == "--fix" ]] && fix=1
bad=()
while IFS= read -r -d '' file; do
  if ((fix)); then
    "$tool" -i "$file"
  elif ! "$tool" --dry-run --Werror "$file" >/dev/null 2>&1; then
    bad+=("$file")
  fi
done < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.h' '*.hpp' '*.inc')
if ((${#bad[@]})); then
  printf 'not formatted (run scripts/check-format.sh --fix):\n' >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
