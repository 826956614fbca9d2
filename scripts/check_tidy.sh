#!/usr/bin/env bash
# Runs clang-tidy with the repo's .clang-tidy over the files of a build's
# compile_commands.json, product and tests (not bench/ or fuzz/), with the headers they
# include: the native build, or the win64 build read through clang's mingw target
# (scripts/tidy_run.py).
# Fails on any finding (WarningsAsErrors) and lists the findings; a clean run prints one line.
# A file found clean is remembered in LAUNCHER_TIDY_CACHE (default /var/cache/launcher-tidy,
# beside the compiler cache; empty: none) until it or a header it reads changes.
# Usage: check_tidy.sh [BUILD_DIR] [tidy_run.py options: --scope product|tests|all, --filter REGEX]
#        (default build/native; LAUNCHER_TIDY_JOBS, default 2)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${1:-$ROOT/build/native}
shift || true
exec python3 "$ROOT/scripts/tidy_run.py" "$BUILD" --scope all -j "${LAUNCHER_TIDY_JOBS:-2}" \
  --cache "${LAUNCHER_TIDY_CACHE-/var/cache/launcher-tidy}" "$@"
