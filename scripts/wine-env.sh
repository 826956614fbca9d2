# Sourced, not run. wine_env_start DIR: a private Xvfb display, HOME and 64-bit Wine
# prefix under DIR, exported for wine-run.sh and the GUI tests. wine_env_stop ends only
# what wine_env_start started, by PID, and the prefix's wineserver.
W64=/usr/lib/wine/wine64
WSERVER=/usr/lib/wine/wineserver
[ -x "$WSERVER" ] || WSERVER=/usr/lib/wine/wineserver64
WINE_ENV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Stand-in controls (below build/win64) that wine_env_start registers in the prefix.
WINE_ENV_STANDINS="tools/standin_flash/standin_flash.dll tools/standin_browser/standin_browser.dll"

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
  wine_env_register_standins "$dir"
  export LAUNCHER_WINE_DIR=$dir WINE_ENV_XVFB_PID
  echo "$WINE_ENV_XVFB_PID" >"$dir/xvfb.pid"
}

# regsvr32 under HKCR (Wine 8 ignores HKCU classes). A stand-in that is not built or does
# not register is noted in DIR/standins.log (a failure also on stderr); tests without
# COM run on. Call again after building the stand-ins into a running environment.
wine_env_register_standins() {
  local dir=$1 build=${LAUNCHER_BUILD_DIR:-$WINE_ENV_ROOT/build}/win64 dll
  for dll in $WINE_ENV_STANDINS; do
    dll=$build/$dll
    if [ ! -f "$dll" ]; then
      echo "not built: $dll" >>"$dir/standins.log"
    elif timeout 60 $W64 regsvr32 /s "Z:${dll//\//\\}" >>"$dir/standins.log" 2>&1; then
      echo "registered: $dll" >>"$dir/standins.log"
    else
      echo "wine-env: regsvr32 failed for $dll (see $dir/standins.log)" | tee -a "$dir/standins.log" >&2
    fi
  done
}

wine_env_stop() {
  [ -n "${WINEPREFIX:-}" ] && timeout 30 "$WSERVER" -k >/dev/null 2>&1 || true
  if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
    kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    WINE_ENV_XVFB_PID=
  fi
}
