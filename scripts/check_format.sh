#!/usr/bin/env bash
# Fails when a C++ file differs from what clang-format makes of it with the repo's
# .clang-format, and names the file. Fix with: clang-format -i FILE.
# Tracked and new (not ignored) files, so a local run also sees files not yet committed.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
command -v "$CLANG_FORMAT" >/dev/null || { echo "check_format: $CLANG_FORMAT not found (scripts/setup.sh installs it)" >&2; exit 2; }
cd "$ROOT"
mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.cc' '*.c' '*.h' '*.hpp' '*.inl' \
  | while read -r f; do [ -f "$f" ] && echo "$f"; done)
[ ${#files[@]} -gt 0 ] || { echo "check_format: no C++ files found under $ROOT" >&2; exit 2; }
# One clang-format for all files: a process per file takes minutes on a busy machine.
out=$("$CLANG_FORMAT" --style=file --dry-run --Werror "${files[@]}" 2>&1) && rc=0 || rc=$?
bad=$(printf '%s\n' "$out" | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: error: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  printf 'check_format: not formatted (clang-format -i): %s\n' $bad >&2
  exit 1
fi
# Any other failure (an unreadable file, a bad .clang-format) fails the check too.
[ "$rc" -eq 0 ] || { printf '%s\n' "$out" >&2; exit "$rc"; }
echo "check_format: ${#files[@]} files formatted"
