#!/usr/bin/env bash
# Screenshots of the launcher window (over a striped backdrop, with a compositor, so its
# alpha edges are blended) and of the stand-alone Flash window, both from the demo edition
# in the window test host with the stand-in controls, the login page served by nginx.
# Writes $LAUNCHER_BUILD_DIR/gallery/launcher-window.png and flash-window.png.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
OUT=${LAUNCHER_BUILD_DIR:-$ROOT/build}
BUILD=$OUT/win64
SHOTS=$OUT/gallery
T=${GALLERY_WINE_DIR:-/tmp/launcher-gallery-windows-$$}
cmake --build "$BUILD" --target window_test_host standin_browser standin_flash
mkdir -p "$SHOTS" "$T"

bash "$ROOT/tests/support/nginx_fixture.sh" start "$T/nginx" >/dev/null
PORT=$(cat "$T/nginx/port")
cat >"$T/nginx/www/login.html" <<HTML
<html><head><title>Demo login</title></head><body>
<p>Welcome to the demo edition. Sign in to play.</p>
<a href="play.php?server=1">Enter the game</a>
<a href="http://127.0.0.1:$PORT/news.html" target="_blank">News</a>
</body></html>
HTML
rm -rf "$T/edition" && cp -r "$ROOT/demo/edition" "$T/edition"
sed -i "s|http://127.0.0.1:8080/login.html|http://127.0.0.1:$PORT/login.html|" "$T/edition/cg.txt"

. "$ROOT/scripts/wine-env.sh"
wine_env_start "$T/wine"
COMP_PID="" HOST_PID=""
cleanup() {
  [ -n "$HOST_PID" ] && kill "$HOST_PID" 2>/dev/null || true
  [ -n "$COMP_PID" ] && kill "$COMP_PID" 2>/dev/null || true
  wine_env_stop
  bash "$ROOT/tests/support/nginx_fixture.sh" stop "$T/nginx" >/dev/null || true
}
trap cleanup EXIT
timeout 60 "$W64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || true
xcompmgr >"$T/xcompmgr.log" 2>&1 &
COMP_PID=$!
export LAUNCHER_STANDIN_LOG="Z:${T//\//\\}\\standin.log"
winpath() { echo "Z:${1//\//\\}"; }
wait_line() { # file pattern
  for _ in $(seq 600); do grep -q "$2" "$1" 2>/dev/null && return 0; sleep 0.1; done
  echo "no '$2' in $1" >&2; return 1
}

timeout 120 "$W64" "$BUILD/launcher/tests/window_test_host.exe" "$(winpath "$T/edition")" \
  "$(winpath "$T/host.log")" launcher --backdrop &
HOST_PID=$!
wait_line "$T/standin.log" "document-complete http://127.0.0.1:$PORT/login.html"
sleep 1  # let the compositor draw the last frame
import -display "$DISPLAY" -window root "$SHOTS/launcher-window.png"
kill "$HOST_PID" 2>/dev/null || true
wait "$HOST_PID" 2>/dev/null || true

# The stand-alone window: the same edition with BoPlaySwf and a small movie.
python3 - "$T/edition/launcher.swf" <<'PY'
import struct, sys
bits = 15
vals = [0, 400 * 20, 0, 300 * 20]
s = format(bits, "05b") + "".join(format(v, "0%db" % bits) for v in vals)
s += "0" * (-len(s) % 8)
rect = bytes(int(s[i:i + 8], 2) for i in range(0, len(s), 8))
body = rect + struct.pack("<HH", 24 << 8, 1) + struct.pack("<H", 1 << 6) + struct.pack("<H", 0)
open(sys.argv[1], "wb").write(b"FWS" + bytes([10]) + struct.pack("<I", 8 + len(body)) + body)
PY
sed -i "s|^title=.*|&\nBoPlaySwf=1\nloginWidth=400\nloginHeight=300|" "$T/edition/cg.txt"
timeout 120 "$W64" "$BUILD/launcher/tests/window_test_host.exe" "$(winpath "$T/edition")" \
  "$(winpath "$T/host-flash.log")" flash --backdrop &
HOST_PID=$!
wait_line "$T/standin.log" "^load "
sleep 1
import -display "$DISPLAY" -window root "$SHOTS/flash-window.png"
echo "screenshots: $SHOTS/launcher-window.png $SHOTS/flash-window.png"
