#!/usr/bin/env bash
# The demo: installs what is missing, builds Launcher.exe and the edition packer, packs
# the demo edition (demo/edition) onto the executable and starts it under wine64 in a
# private Xvfb display. Leaves in out/demo/: the packed executable, the edition log that
# Launcher.exe writes when LAUNCHER_LOG is set, a screenshot of the display, the skinned
# window toolkit's gallery (gallery.png) and the game window with the demo edition's
# frame and buttons, maximised, restored and full screen (game-window-*.png).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${LAUNCHER_BUILD_DIR:-$ROOT/build}
OUT=$ROOT/out/demo
bash "$ROOT/scripts/setup.sh"
LAUNCHER_FLAVOURS=native LAUNCHER_TARGETS=pack_edition bash "$ROOT/scripts/build.sh"
LAUNCHER_FLAVOURS=win64 LAUNCHER_TARGETS=Launcher bash "$ROOT/scripts/build.sh"

mkdir -p "$OUT"
rm -f "$OUT"/*.png "$OUT"/*.log
"$BUILD/native/tools/pack_edition" --exe "$BUILD/win64/app/Launcher.exe" \
  --dir "$ROOT/demo/edition" --out "$OUT/Launcher.exe"

. "$ROOT/scripts/wine-env.sh"
WDIR=$(mktemp -d /tmp/launcher-demo.XXXXXX)
APID=
cleanup() {
  [ -n "$APID" ] && kill "$APID" 2>/dev/null || true
  wine_env_stop
  rm -rf "$WDIR"
}
trap cleanup EXIT
wine_env_start "$WDIR"

export LAUNCHER_LOG="Z:${OUT//\//\\}\\edition.log"
cp "$OUT/Launcher.exe" "$WDIR/Launcher.exe"
/usr/lib/wine/wine64 "$WDIR/Launcher.exe" &
APID=$!
# The first window, once there is one; start-up alone ends by itself today.
for _ in $(seq 100); do
  kill -0 "$APID" 2>/dev/null || break
  xdotool search --onlyvisible --name . >/dev/null 2>&1 && break
  sleep 0.2
done
sleep 1
import -display "$DISPLAY" -window root "$OUT/screenshot.png"
# Until the windows exist, start-up ends by itself; a message box would keep it open.
for _ in $(seq 50); do kill -0 "$APID" 2>/dev/null || break; sleep 0.2; done
kill "$APID" 2>/dev/null && echo "Launcher.exe was still running (see the screenshot)"
APID=

wine_env_stop
LAUNCHER_BUILD_DIR=$BUILD bash "$ROOT/scripts/gallery.sh" >/dev/null
cp "$BUILD/gallery/gallery.png" "$OUT/gallery.png"
LAUNCHER_BUILD_DIR=$BUILD bash "$ROOT/scripts/game_window_shots.sh" >/dev/null
cp "$BUILD"/game-window/game-window-*.png "$OUT/"

echo "== out/demo/edition.log"
cat "$OUT/edition.log" 2>/dev/null || echo "(no log: start-up failed before reading the edition)"
echo "== screenshots: out/demo/screenshot.png out/demo/gallery.png"
echo "   the game window: out/demo/game-window-{maximised,restored,fullscreen}.png"
