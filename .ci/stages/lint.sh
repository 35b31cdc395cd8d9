#!/usr/bin/env bash
# Lint: every C++ file of src/, tools/, tests/, bench/ and fuzz/ is laid out as the project's
# .clang-format lays it out, and clang-tidy with the project's .clang-tidy finds nothing in any
# file of the default build's compilation database. Each difference and each finding is
# printed, and any one fails the stage.
set -euo pipefail
cd "$(dirname "$0")/../.."

failed=0

mapfile -t sources < <(find src tools tests bench fuzz -type f \( -name '*.cpp' -o -name '*.h' \) |
  LC_ALL=C sort)
unformatted=0
for source in "${sources[@]}"; do
  if ! clang-format --dry-run --Werror "$source" 2>/dev/null; then
    unformatted=$((unformatted + 1))
    diff -u --label "$source" --label "$source (clang-format)" "$source" <(clang-format "$source") ||
      true
  fi
done
echo "lint: clang-format $(clang-format --version | grep -o '[0-9][0-9.]*' | head -n 1):" \
  "${#sources[@]} files, $unformatted laid out otherwise"
[ "$unformatted" -eq 0 ] || failed=1

# The default preset's configuration writes the compilation database (build/), as CI's first
# step does; the project's own files in it are checked, each with the flags it is built with.
cmake --preset default >/dev/null
mapfile -t units < <(sed -n 's/^ *"file": "\(.*\)",\{0,1\}$/\1/p' build/compile_commands.json |
  grep -E "^$PWD/(src|tools|tests|bench|fuzz)/" | LC_ALL=C sort -u)
[ "${#units[@]}" -gt 0 ] || { echo "lint: no file of the project in build/compile_commands.json" >&2; exit 1; }
findings="$(mktemp)"
trap 'rm -f "$findings"' EXIT
tidy_status=0
printf '%s\n' "${units[@]}" |
  xargs -P "$(nproc)" -n 1 clang-tidy -p build --quiet --warnings-as-errors='*' >"$findings" 2>&1 ||
  tidy_status=$?
# clang-tidy says how many warnings each file generated even when they are all outside the
# project's headers; the findings themselves are what matters.
grep -v -E '^[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$' "$findings" || true
echo "lint: clang-tidy $(clang-tidy --version | grep -o '[0-9][0-9.]*' | head -n 1):" \
  "${#units[@]} files, $(grep -c -E ': (warning|error): ' "$findings" || true) findings"
[ "$tidy_status" -eq 0 ] || failed=1

exit "$failed"
