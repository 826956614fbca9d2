#!/usr/bin/env bash
# CMAKE_CROSSCOMPILING_EMULATOR of the win64 build: runs one Windows test executable in a
# Wine prefix, HOME and Xvfb display of its own, cloned from the prefix that
# wine_env_start prepared (scripts/test.sh does this), and removes them afterwards. So
# tests that ctest runs side by side share no wineserver, registry, temp folder, desktop
# or screen, and a test never meets another test's processes or windows.
#   wine-run.sh PROGRAM.exe ARGS...     the program under wine64
#   wine-run.sh --command CMD ARGS...   a Linux command (a script that starts Windows
#                                       programs itself) in the same kind of environment
if [ -z "${LAUNCHER_WINE_DIR:-}" ] || [ ! -f "$LAUNCHER_WINE_DIR/pfx/system.reg" ]; then
  echo "wine-run.sh: no Wine environment; run the tests through scripts/test.sh," \
       "or source scripts/wine-env.sh and call wine_env_start DIR first" >&2
  exit 2
fi
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"

TEMPLATE=$LAUNCHER_WINE_DIR/pfx
RUN=$(mktemp -d "$LAUNCHER_WINE_DIR/run.XXXXXX") || exit 2
WPID=
# A killed run also ends its test and everything the test started (wineserver -k).
trap '[ -n "$WPID" ] && kill "$WPID" 2>/dev/null; wine_run_stop "$RUN"' EXIT
trap 'exit 143' TERM INT HUP

# Registry changes reach the template's files only when its wineserver exits, and
# wineboot's services go on for a moment after wineboot: wait until the template is idle.
WINEPREFIX=$TEMPLATE timeout 120 "$WSERVER" -w
mkdir -p "$RUN/home/Desktop"
wine_prefix_clone "$TEMPLATE" "$LAUNCHER_WINE_DIR/home" "$RUN/pfx" "$RUN/home" || exit 2
# The wineserver keeps its socket under TMPDIR: inside the run, gone with it.
export HOME=$RUN/home WINEPREFIX=$RUN/pfx TMPDIR=$RUN/tmp
mkdir -p "$TMPDIR"
wine_display_start "$RUN" || exit 2

if [ "$1" = --command ]; then
  shift
  "$@" &
else
  "$W64" "$@" &
fi
WPID=$!
wait "$WPID"
rc=$?
WPID=
exit "$rc"
