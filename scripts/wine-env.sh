# Sourced, not run. wine_env_start DIR: a private Xvfb display, HOME and 64-bit Wine
# prefix under DIR, exported for wine-run.sh and the GUI tests. wine_env_stop ends only
# what wine_env_start started, by PID, and the prefix's wineserver.
W64=/usr/lib/wine/wine64
WINE_ENV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
WSERVER=/usr/lib/wine/wineserver
[ -x "$WSERVER" ] || WSERVER=/usr/lib/wine/wineserver64

wine_env_start() {
  local dir=$1 n
  mkdir -p "$dir"
  export HOME=$dir/home
  mkdir -p "$HOME/Desktop"
  export WINEARCH=win64 WINEPREFIX=$dir/pfx WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree=;winemenubuilder.exe=d"
  # A display number nobody else holds.
  for n in $(seq 90 189); do
    [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break
  done
  Xvfb :$n -screen 0 1280x800x24 -nolisten tcp >"$dir/xvfb.log" 2>&1 &
  WINE_ENV_XVFB_PID=$!
  for _ in $(seq 100); do [ -S /tmp/.X11-unix/X$n ] && break; sleep 0.1; done
  export DISPLAY=:$n
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 240 $W64 wineboot -i >"$dir/wineboot.log" 2>&1 || true
  fi
  timeout 60 $W64 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
  # No window manager runs here: unmanaged windows hide at once instead of after a 2 s wait.
  timeout 60 $W64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
  # The stand-in browser control takes the WebBrowser class id in this prefix (HKCR: Wine
  # ignores HKCU\Software\Classes), once it is built. Tests and demo only.
  local browser=${LAUNCHER_BUILD_DIR:-$WINE_ENV_ROOT/build}/win64/tools/standin_browser/standin_browser.dll
  [ -f "$browser" ] && { timeout 60 $W64 regsvr32 /s "Z:$browser" >/dev/null 2>&1 || echo "wine-env: regsvr32 $browser failed" >&2; }
  export LAUNCHER_WINE_DIR=$dir WINE_ENV_XVFB_PID
  echo "$WINE_ENV_XVFB_PID" >"$dir/xvfb.pid"
}

wine_env_stop() {
  [ -n "${WINEPREFIX:-}" ] && timeout 30 "$WSERVER" -k >/dev/null 2>&1 || true
  if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
    kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    WINE_ENV_XVFB_PID=
  fi
}
