#!/usr/bin/env bash
# Configures and builds every flavour under build/: native, asan (native with ASan and
# UBSan), win64 (mingw-w64) and, on request, fuzz (clang with libFuzzer).
# build/CTestTestfile.cmake ties the built flavours into one ctest run.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${LAUNCHER_BUILD_DIR:-$ROOT/build}
FLAVOURS=${LAUNCHER_FLAVOURS:-native asan win64 fuzz}
mkdir -p "$OUT"

# Compiled objects are cached outside the clone, so a fresh clone or a second worktree
# rebuilds only what changed. Paths are made relative to the tree, so clones share hits.
LAUNCHER=()
if command -v ccache >/dev/null; then
  export CCACHE_DIR=${LAUNCHER_CCACHE_DIR:-/var/cache/launcher-ccache} CCACHE_BASEDIR=$ROOT CCACHE_NOHASHDIR=1
  export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-8G}
  LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

configure() { # flavour extra-args...
  local f=$1; shift
  [ -f "$OUT/$f/build.ninja" ] && return
  cmake -S "$ROOT" -B "$OUT/$f" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${LAUNCHER[@]}" "$@" >/dev/null
}

for f in $FLAVOURS; do
  case $f in
    native) configure native ;;
    asan)   configure asan -DLAUNCHER_SANITIZE=ON -DLAUNCHER_BENCH=OFF ;;
    win64)  configure win64 -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-mingw64.cmake" -DLAUNCHER_BENCH=OFF ;;
    fuzz)   configure fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DLAUNCHER_FUZZ=ON -DLAUNCHER_SANITIZE=ON -DLAUNCHER_BENCH=OFF ;;
    *) echo "unknown flavour $f" >&2; exit 2 ;;
  esac
  echo "[build] $f"
  # LAUNCHER_TARGETS limits the build to some targets (the demo needs only two); the fuzz
  # flavour needs only its fuzzers.
  targets=${LAUNCHER_TARGETS:-}
  [ "$f" = fuzz ] && [ -z "$targets" ] && targets=fuzzers
  cmake --build "$OUT/$f" ${targets:+--target $targets}
done

{
  echo "# One ctest run over every flavour built here."
  # Every flavour built so far, not only this call's: a partial build keeps the others.
  for f in native asan win64 fuzz; do
    if [ -f "$OUT/$f/CTestTestfile.cmake" ]; then echo "subdirs(\"$f\")"; fi
  done
} >"$OUT/CTestTestfile.cmake"
