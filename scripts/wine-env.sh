# Sourced, not run. wine_env_start DIR: a private Xvfb display, HOME and 64-bit Wine
# prefix under DIR, exported for the GUI tools and scripts; the prefix is also the template
# that wine-run.sh clones for each win64 test. wine_env_stop ends only what wine_env_start
# and the test runs under DIR started, by PID, and their wineservers.
W64=/usr/lib/wine/wine64
WSERVER=/usr/lib/wine/wineserver
[ -x "$WSERVER" ] || WSERVER=/usr/lib/wine/wineserver64
WINE_ENV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
# Stand-in controls (below build/win64) that wine_env_start registers in the prefix.
WINE_ENV_STANDINS="tools/standin_flash/standin_flash.dll tools/standin_browser/standin_browser.dll"

# wine_display_start DIR: an Xvfb on a display number that Xvfb itself picks (no race
# with other Xvfbs starting at the same moment); exports DISPLAY, writes DIR/xvfb.pid.
wine_display_start() {
  local dir=$1 n= pid
  rm -f "$dir/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" >"$dir/xvfb.log" 2>&1 &
  pid=$!
  echo "$pid" >"$dir/xvfb.pid"
  # Xvfb writes the number once it accepts connections.
  for _ in $(seq 600); do
    read -r n 2>/dev/null <"$dir/display"
    [ -n "$n" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  [ -n "$n" ] || { echo "Xvfb did not start, see $dir/xvfb.log" >&2; return 1; }
  export DISPLAY=:$n
}

# wine_prefix_clone TEMPLATE HOME_OF_TEMPLATE DEST NEW_HOME: a private copy of a prepared
# prefix in a fraction of a second. Wine's own binaries (most of the 700 MB) are hard
# links, since nothing rewrites them in place; every other file is a real copy, because
# wineserver writes registry files in place when they have more than one link. The
# user folders point to NEW_HOME instead of the template's HOME.
wine_prefix_clone() {
  local tpl=$1 tplhome=$2 dst=$3 home=$4 link target
  mkdir -p "$dst" && cp -al "$tpl/." "$dst/" || return 1
  (cd "$tpl" && find . -type f ! \( -iname '*.dll' -o -iname '*.exe' -o -iname '*.drv' \
    -o -iname '*.sys' -o -iname '*.ocx' -o -iname '*.cpl' -o -iname '*.acm' -o -iname '*.ax' \
    -o -iname '*.tlb' -o -iname '*.ds' -o -iname '*.nls' -o -iname '*.ttf' -o -iname '*.com' \) \
    -print0 | xargs -0 -r cp -p --parents --remove-destination -t "$dst") || return 1
  # Its own wineserver directory (the Debian wineserver keeps its name in the prefix).
  rm -f "$dst/wineserver"
  while IFS= read -r -d '' link && IFS= read -r -d '' target; do
    case $target in "$tplhome" | "$tplhome"/*) ln -sfn "$home${target#"$tplhome"}" "$link" ;; esac
  done < <(find "$dst/drive_c/users" -type l -printf '%p\0%l\0')
}

wine_env_start() {
  local dir=$1
  mkdir -p "$dir"
  export HOME=$dir/home
  mkdir -p "$HOME/Desktop"
  export WINEARCH=win64 WINEPREFIX=$dir/pfx WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree=;winemenubuilder.exe=d"
  wine_display_start "$dir" || return 1
  WINE_ENV_XVFB_PID=$(cat "$dir/xvfb.pid")
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    timeout 240 $W64 wineboot -i >"$dir/wineboot.log" 2>&1 || true
  fi
  timeout 60 $W64 reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1 || true
  # No window manager runs here: unmanaged windows hide at once instead of after a 2 s wait.
  timeout 60 $W64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
  wine_env_register_standins "$dir"
  export LAUNCHER_WINE_DIR=$dir WINE_ENV_XVFB_PID
}

# wine_run_stop RUN: ends what one wine-run.sh left under RUN (a test that ctest killed
# leaves its wineserver and Xvfb) and removes RUN.
wine_run_stop() {
  local run=$1 pid
  # The run's wineserver keeps its socket under the run's TMPDIR.
  [ -d "$run/pfx" ] && TMPDIR=$run/tmp WINEPREFIX=$run/pfx timeout 30 "$WSERVER" -k >/dev/null 2>&1 || true
  if [ -s "$run/xvfb.pid" ]; then
    pid=$(cat "$run/xvfb.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  fi
  rm -rf "$run"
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
  local run
  if [ -n "${LAUNCHER_WINE_DIR:-}" ]; then
    for run in "$LAUNCHER_WINE_DIR"/run.*; do
      [ -d "$run" ] && wine_run_stop "$run"
    done
  fi
  [ -n "${WINEPREFIX:-}" ] && timeout 30 "$WSERVER" -k >/dev/null 2>&1 || true
  if [ -n "${WINE_ENV_XVFB_PID:-}" ]; then
    kill "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    wait "$WINE_ENV_XVFB_PID" 2>/dev/null || true
    WINE_ENV_XVFB_PID=
  fi
}
