#!/usr/bin/env bash
# clang-format over the host's C and C++ sources (src/, tests/, bench/).
#   --check  report every file that differs from the style, and fail
#   --write  rewrite the files in place
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:---check}
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- \
  'src/*.cpp' 'src/*.h' 'src/*.c' 'tests/*.cpp' 'tests/*.h' 'tests/*.c' 'bench/*.cpp' 'bench/*.h' |
  while read -r file; do [ -f "$file" ] && echo "$file"; done)
case "$mode" in
  --check) clang-format --dry-run --Werror "${files[@]}" ;;
  --write) clang-format -i "${files[@]}" ;;
  *) echo "usage: $0 [--check|--write]" >&2; exit 2 ;;
esac
