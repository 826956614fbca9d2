#!/usr/bin/env bash
# The test command: installs what is missing, builds every flavour and runs all tests
# (native, sanitizers, win64 under wine64 in a private Xvfb display) in one ctest run.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
bash "$ROOT/scripts/setup.sh"
bash "$ROOT/scripts/build.sh"

. "$ROOT/scripts/wine-env.sh"
WDIR=$(mktemp -d /tmp/launcher-wine.XXXXXX)
cleanup() { wine_env_stop; rm -rf "$WDIR"; }
trap cleanup EXIT
wine_env_start "$WDIR"

ctest --test-dir "${LAUNCHER_BUILD_DIR:-$ROOT/build}" --output-on-failure -j2 "$@"
