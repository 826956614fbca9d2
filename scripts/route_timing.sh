#!/usr/bin/env bash
# The time from the game address to the movie's first answered resource, on the control
# route (the stand-in Flash control, scripts/game_start.sh) and on the web route (Ruffle
# in Chromium, scripts/web_game_start.sh), first start (empty cache) and second start
# (everything cached), in one run under wine64. Both times come from the launcher's own
# log (milliseconds since the process started): the line "update window: game address"
# and the first answer of a resource under res/ ("get file from remote" or "answered file
# ... from the cache"). The web route's figure includes the browser's start: the stand-in
# browser hands the address over, and Chromium opens it. The web route's second start
# keeps the first one's browser profile, as a player's browser does (its HTTP cache and
# Ruffle's saves); where the page's time went on each start follows the table.
#   route_timing.sh [OUT_DIR]   (default out/route-timing; the starts' logs are left there)
#   route_timing.sh --log LAUNCHER_LOG   prints one start's two times and the gap, in ms
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)

ms() { # log pattern: the first matching line's milliseconds
  grep -m1 -E -- "$2" "$1" | awk '{print $1}'
}
times() { # log: "<game address ms> <first resource answer ms>", or fails
  local a r
  a=$(ms "$1" 'update window: game address')
  r=$(ms "$1" 'get file from remote .*[\\/]res[\\/]|answered file res/')
  [ -n "$a" ] && [ -n "$r" ] || { echo "no times in $1" >&2; return 1; }
  echo "$a $r $((r - a))"
}
if [ "${1:-}" = --log ]; then
  times "${2:?launcher log}"
  exit
fi
BUILD=${LAUNCHER_BUILD_DIR:-$ROOT/build}
OUT=${1:-$ROOT/out/route-timing}
LAUNCHER_FLAVOURS=native LAUNCHER_TARGETS="pack_edition make_swf publish_site" \
  LAUNCHER_BUILD_DIR=$BUILD bash "$ROOT/scripts/build.sh" >/dev/null
LAUNCHER_FLAVOURS=win64 LAUNCHER_TARGETS="Launcher standin_flash standin_browser testdriver web_browser_standin webplayer_test_swf" \
  LAUNCHER_BUILD_DIR=$BUILD bash "$ROOT/scripts/build.sh" >/dev/null
rm -rf "$OUT"
mkdir -p "$OUT/control" "$OUT/web"

. "$ROOT/scripts/wine-env.sh"
WDIR=$(mktemp -d /tmp/launcher-route-timing.XXXXXX)
cleanup() {
  wine_env_stop
  rm -rf "$WDIR"
}
trap cleanup EXIT
wine_env_start "$WDIR"
bash "$ROOT/scripts/game_start.sh" "$BUILD/win64/app/Launcher.exe" "$BUILD" "$ROOT" "$OUT/control" >/dev/null
WEB_GAME_STARTS="first second" bash "$ROOT/scripts/web_game_start.sh" "$BUILD/win64/app/Launcher.exe" \
  "$BUILD/win64/tools/web_browser_standin/web_browser_standin.exe" \
  "$BUILD/win64/tools/webplayer_movie/webplayer_test.swf" "$BUILD" "$ROOT" "$OUT/web" >/dev/null

{
  printf '%-8s %-7s %14s %22s %10s\n' route start "game address" "first resource answer" "time"
  for route in control web; do
    for start in first second; do
      t=$(times "$OUT/$route/$start-launcher.log")
      read -r a r gap <<<"$t"
      printf '%-8s %-7s %11s ms %19s ms %7s ms\n' "$route" "$start" "$a" "$r" "$gap"
    done
  done
  for start in first second; do
    echo
    echo "web $start start, the page:"
    cat "$OUT/web/$start-page-timing.txt"
  done
} | tee "$OUT/table.txt"
