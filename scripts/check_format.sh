#!/usr/bin/env bash
# Fails, naming the files, when a C or C++ file of the project is not laid out
# as the project's .clang-format says. Fix with: clang-format -i FILE
set -euo pipefail
cd "$(dirname "$0")/.."
unformatted=()
while IFS= read -r -d '' file; do
  clang-format --dry-run -Werror "$file" >/dev/null 2>&1 || unformatted+=("$file")
done < <(git ls-files -z '*.cpp' '*.h' '*.c')
if [ ${#unformatted[@]} -ne 0 ]; then
  echo "Not formatted with .clang-format (clang-format -i FILE):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
echo "All C and C++ files are formatted."
