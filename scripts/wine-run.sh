#!/usr/bin/env bash
# CMAKE_CROSSCOMPILING_EMULATOR of the win64 build: runs a Windows executable in the
# prefix and display that wine_env_start prepared (scripts/test.sh does this).
if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
  echo "wine-run.sh: no Wine environment; run the tests through scripts/test.sh," \
       "or source scripts/wine-env.sh and call wine_env_start DIR first" >&2
  exit 2
fi
exec /usr/lib/wine/wine64 "$@"
