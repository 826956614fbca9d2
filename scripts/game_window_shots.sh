#!/usr/bin/env bash
# Screenshots of the game window with the demo edition's frame and caption buttons,
# hosting the stand-in movie player: maximised (as it starts), restored, and full screen.
# The demo edition is packed onto game_window_host.exe (the game window's test host) and
# run in a private Xvfb; the stand-in's movie language sets the title and shows the news
# button, as a game would. Writes $LAUNCHER_BUILD_DIR/game-window/ (build/game-window/):
#   game-window-maximised.png  game-window-restored.png  game-window-fullscreen.png
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${LAUNCHER_BUILD_DIR:-$ROOT/build}
SHOTS=$OUT/game-window
WINE_DIR=${GAME_SHOTS_WINE_DIR:-/tmp/launcher-game-shots-$$}
TITLE="Demo Edition Launcher V1.0.0"

LAUNCHER_BUILD_DIR=$OUT LAUNCHER_FLAVOURS=native LAUNCHER_TARGETS=pack_edition \
  bash "$ROOT/scripts/build.sh" >/dev/null
LAUNCHER_BUILD_DIR=$OUT LAUNCHER_FLAVOURS=win64 \
  LAUNCHER_TARGETS="game_window_host testdriver standin_flash" bash "$ROOT/scripts/build.sh" >/dev/null

rm -rf "$SHOTS"
mkdir -p "$SHOTS/demo_edition"
"$OUT/native/tools/pack_edition" --exe "$OUT/win64/game/tests/game_window_host.exe" \
  --dir "$ROOT/demo/edition" --out "$SHOTS/GameWindow.exe" >/dev/null
# A movie header the stand-in reads: FWS, version 10, 900 x 600 pixels, 24 fps, 1 frame.
python3 - "$SHOTS/demo_edition/GameFrame.swf" <<'EOF'
import struct, sys
bits = 16
values = [0, 900 * 20, 0, 600 * 20]
packed = format(bits, '05b') + ''.join(format(v, '0%db' % bits) for v in values)
packed += '0' * (-len(packed) % 8)
rect = int(packed, 2).to_bytes(len(packed) // 8, 'big')
body = rect + struct.pack('<HH', 24 << 8, 1) + b'\x40\x00'  # ShowFrame, End
open(sys.argv[1], 'wb').write(b'FWS' + bytes([10]) + struct.pack('<I', 8 + len(body)) + body)
EOF

. "$ROOT/scripts/wine-env.sh"
LAUNCHER_BUILD_DIR=$OUT wine_env_start "$WINE_DIR"
HOST_PID=""
cleanup() {
  [ -n "$HOST_PID" ] && kill "$HOST_PID" 2>/dev/null || true
  wine_env_stop
  rm -rf "$WINE_DIR"
}
trap cleanup EXIT

winpath() { echo "Z:${1//\//\\}"; }
LOG=$SHOTS/game-window.log
export LAUNCHER_LOG=$(winpath "$LOG") LAUNCHER_STANDIN_LOG=$(winpath "$SHOTS/standin.log")
timeout 300 "$W64" "$SHOTS/GameWindow.exe" --game \
  --params "connectPort=0&calls=3|6,Forest of Dawn|9,http://127.0.0.1:8080/news.html" &
HOST_PID=$!
TD=$OUT/win64/tools/testdriver.exe
HWND=$(timeout 120 "$W64" "$TD" wait "$TITLE" 60000 | tr -d '\r')
[ -n "$HWND" ] || { echo "the game window did not come up" >&2; exit 1; }
# The movie's calls have arrived once the title has changed.
for _ in $(seq 300); do grep -q "game window: title" "$LOG" 2>/dev/null && break; sleep 0.1; done

# Painting follows each change within a frame or two; a short settle before each shot.
shot() { sleep 1; import -display "$DISPLAY" -window root "$SHOTS/game-window-$1.png"; }
shot maximised
"$W64" "$TD" command "$HWND" 190 >/dev/null   # the restore button (type 10)
for _ in $(seq 100); do grep -q "game window: restored" "$LOG" && break; sleep 0.1; done
shot restored
"$W64" "$TD" key "$HWND" 0x77 >/dev/null      # F8
for _ in $(seq 100); do grep -q "game window: full screen$" "$LOG" && break; sleep 0.1; done
shot fullscreen
echo "screenshots: $SHOTS/game-window-{maximised,restored,fullscreen}.png"
