#!/usr/bin/env bash
# Runs clang-tidy with the repo's .clang-tidy over the product files of a build's
# compile_commands.json (the native build), with the headers they include.
# Fails on any finding (WarningsAsErrors) and lists the findings; a clean run prints one line.
# Usage: check_tidy.sh [BUILD_DIR]   (default build/native; LAUNCHER_TIDY_JOBS, default 2)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/native}
JOBS=${LAUNCHER_TIDY_JOBS:-2}
RUN=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
[ -n "$RUN" ] || { echo "check_tidy: run-clang-tidy not found (scripts/setup.sh installs clang-tidy)" >&2; exit 2; }
[ -f "$BUILD/compile_commands.json" ] || { echo "check_tidy: no $BUILD/compile_commands.json (configure the build first)" >&2; exit 2; }
LOG=$(mktemp)
trap 'rm -f "$LOG"' EXIT
start=$(date +%s)
rc=0
# From the root, so clang-tidy finds .clang-tidy beside every file it checks.
# Product code only: with the tests (gtest in every file) the run takes twice as long.
PRODUCT="^$ROOT/(?!tests/|bench/|fuzz/)(?!.*/tests/)(?!.*_test\.cpp\$)"
(cd "$ROOT" && "$RUN" -p "$BUILD" -j "$JOBS" -quiet "$PRODUCT") >"$LOG" 2>&1 || rc=$?
# run-clang-tidy always asks for colour; the codes go before matching.
findings=$(sed 's/\x1b\[[0-9;]*m//g' "$LOG" | grep -E '^[^ ]+:[0-9]+:[0-9]+: (warning|error): ' | sort -u || true)
if [ "$rc" -ne 0 ] || [ -n "$findings" ]; then
  if [ -n "$findings" ]; then
    printf '%s\n' "$findings" >&2
    echo "check_tidy: $(printf '%s\n' "$findings" | wc -l) findings" >&2
  else
    cat "$LOG" >&2
  fi
  exit 1
fi
echo "check_tidy: clean in $(($(date +%s) - start)) s"
