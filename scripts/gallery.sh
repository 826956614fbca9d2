#!/usr/bin/env bash
# Builds the win64 gallery and screenshots it in a private Xvfb with a compositor, so
# that semi-transparent pixels are blended as on a desktop. Screenshots land in
# $LAUNCHER_BUILD_DIR/gallery/ (build/gallery/ by default):
#   gallery.png          the whole screen
#   gallery-window.png   the layered window's area
#   gallery-flash.png    a dialog hosting the stand-in movie player (a CWS movie)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${LAUNCHER_BUILD_DIR:-$ROOT/build}
BUILD=$OUT/win64
SHOTS=$OUT/gallery
WINE_DIR=${GALLERY_WINE_DIR:-/tmp/launcher-gallery-$$}
IMCONVERT=/usr/bin/convert   # the first convert on PATH is not ImageMagick

if [ ! -f "$BUILD/build.ninja" ]; then
  LAUNCHER_BUILD_DIR=$OUT LAUNCHER_FLAVOURS=win64 bash "$ROOT/scripts/build.sh" >/dev/null || true
fi
cmake --build "$BUILD" --target gallery testdriver standin_flash
mkdir -p "$SHOTS"

. "$ROOT/scripts/wine-env.sh"
wine_env_start "$WINE_DIR"
COMP_PID=""
GALLERY_PID=""
cleanup() {
  [ -n "$GALLERY_PID" ] && kill "$GALLERY_PID" 2>/dev/null || true
  [ -n "$COMP_PID" ] && kill "$COMP_PID" 2>/dev/null || true
  wine_env_stop
}
trap cleanup EXIT
# Unmanaged windows: no two-second waits for a window manager that Xvfb lacks.
timeout 60 "$W64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true

xcompmgr >"$WINE_DIR/xcompmgr.log" 2>&1 &
COMP_PID=$!
READY=$WINE_DIR/ready
rm -f "$READY"
timeout 120 "$W64" "$BUILD/tools/gallery.exe" --ready "Z:${READY//\//\\}" --seconds 60 &
GALLERY_PID=$!
for _ in $(seq 600); do [ -f "$READY" ] && break; sleep 0.1; done
[ -f "$READY" ] || { echo "gallery did not come up" >&2; exit 1; }
sleep 0.5
import -display "$DISPLAY" -window root "$SHOTS/gallery.png"
# The layered window is centred in the 1280 x 800 screen's work area.
"$IMCONVERT" "$SHOTS/gallery.png" -crop 640x440+320+180 +repage "$SHOTS/gallery-window.png"
kill "$GALLERY_PID" 2>/dev/null || true
wait "$GALLERY_PID" 2>/dev/null || true

# The Flash host page: the stand-in that wine_env_start registered, in a dialog of ours.
rm -f "$READY"
timeout 120 "$W64" "$BUILD/tools/gallery.exe" --flash --ready "Z:${READY//\//\\}" --seconds 60 &
GALLERY_PID=$!
for _ in $(seq 600); do [ -s "$READY" ] && break; sleep 0.1; done
[ -s "$READY" ] || { echo "flash gallery did not come up" >&2; exit 1; }
GEOMETRY=$(tr -d '\r\n' <"$READY")
import -display "$DISPLAY" -window root "$WINE_DIR/flash-screen.png"
"$IMCONVERT" "$WINE_DIR/flash-screen.png" -crop "$GEOMETRY" +repage "$SHOTS/gallery-flash.png"
echo "screenshots: $SHOTS/gallery.png $SHOTS/gallery-window.png $SHOTS/gallery-flash.png"
