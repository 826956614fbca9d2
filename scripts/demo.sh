#!/usr/bin/env bash
# The demo: installs what is missing, builds Launcher.exe, the stand-in controls and the
# edition tools, and runs the main job for real under wine64 in a private Xvfb display:
# the demo edition, pointed at a local nginx game site, starts the update window, which
# hands over to the game window, where the stand-in movie fetches the demo's resources
# through the local server. It starts three times (fresh, unchanged, one resource
# changed), then once on a slow line, so that the update window can be seen. A web start,
# with the stand-in Flash control unregistered, takes the auto
# route to the web player (scripts/web_game_start.sh): Ruffle in Chromium plays the haxe
# test movie through the launcher's page, shown in web-game.png. Leaves in out/demo/:
# screenshots of each window of each start, the logs of the launcher, the stand-in and the
# site (the web start's under web/), report.txt (times and bytes) and the skinned
# window toolkit's gallery (gallery*.png, the Flash host page among them) and the game
# window with the demo edition's frame and buttons, maximised, restored and full screen
# (game-window-*.png).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${LAUNCHER_BUILD_DIR:-$ROOT/build}
OUT=$ROOT/out/demo
bash "$ROOT/scripts/setup.sh"
LAUNCHER_FLAVOURS=native LAUNCHER_TARGETS="pack_edition make_swf publish_site" \
  LAUNCHER_BUILD_DIR=$BUILD bash "$ROOT/scripts/build.sh"
LAUNCHER_FLAVOURS=win64 LAUNCHER_TARGETS="Launcher standin_flash standin_browser testdriver web_browser_standin webplayer_test_swf" \
  LAUNCHER_BUILD_DIR=$BUILD bash "$ROOT/scripts/build.sh"

rm -rf "$OUT"
mkdir -p "$OUT"
# Warnings (status 1, e.g. no updateKey for the demo's self-update) are shown, not fatal.
check=0
"$BUILD/native/tools/pack_edition" --check "$ROOT/demo/edition" >"$OUT/edition-check.txt" || check=$?
tail -n 1 "$OUT/edition-check.txt"
[ "$check" -le 1 ] || { cat "$OUT/edition-check.txt" >&2; exit 1; }

. "$ROOT/scripts/wine-env.sh"
WDIR=$(mktemp -d /tmp/launcher-demo.XXXXXX)
cleanup() {
  wine_env_stop
  rm -rf "$WDIR"
}
trap cleanup EXIT
wine_env_start "$WDIR"
bash "$ROOT/scripts/game_start.sh" "$BUILD/win64/app/Launcher.exe" "$BUILD" "$ROOT" "$OUT"
# The web start: no Flash control, so auto finds Ruffle on the game site.
mkdir -p "$OUT/web"
WEB_GAME_STARTS=auto bash "$ROOT/scripts/web_game_start.sh" "$BUILD/win64/app/Launcher.exe" \
  "$BUILD/win64/tools/web_browser_standin/web_browser_standin.exe" \
  "$BUILD/win64/tools/webplayer_movie/webplayer_test.swf" "$BUILD" "$ROOT" "$OUT/web"
mv "$OUT/web/auto-web-game.png" "$OUT/web-game.png"
# Its times from the launcher's own log rather than the script's clock, which also counts
# Wine's start of the process; Chromium's start is the launcher's to wait for.
times=$(bash "$ROOT/scripts/launcher_log_times.sh" "$OUT/web/auto-launcher.log")
read -r own_w own_l click page address <<<"$times"
echo "web start (web player, auto; launcher's log): game window (the player page's bridge open) $own_w ms, last resource $own_l ms after the process started, Chromium's start included" >>"$OUT/report.txt"
sed -n '/bytes/s/: auto start /: web start (web player) /p' "$OUT/web/report.txt" >>"$OUT/report.txt"
rm "$OUT/web/report.txt"
wine_env_stop

LAUNCHER_BUILD_DIR=$BUILD bash "$ROOT/scripts/gallery.sh" >/dev/null
cp "$BUILD/gallery/"*.png "$OUT/"
LAUNCHER_BUILD_DIR=$BUILD bash "$ROOT/scripts/game_window_shots.sh" >/dev/null
cp "$BUILD"/game-window/game-window-*.png "$OUT/"

echo "== out/demo/report.txt"
cat "$OUT/report.txt"
echo "== screenshots: $(cd "$OUT" && ls -- *.png | tr '\n' ' ')"
