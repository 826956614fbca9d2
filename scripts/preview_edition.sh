#!/usr/bin/env bash
# Previews an edition's windows as PNG files, without a Windows machine: the edition is
# packed onto the win64 Launcher.exe and started under wine64 in a private Xvfb (with a
# compositor, so that the launcher window's soft edges blend), with the stand-in movie
# player and browser. No game site is needed: every address of cg.txt is pointed at a
# local stand-in site (tools/preview_site.py), whose pages are placeholders naming the
# address they stand for, whose game page hands the game window a stand-in movie, and
# which holds the update window at each of its stages for a screenshot.
#   preview_edition.sh [--no-build] EDITION_DIR OUT_DIR
# Writes to OUT_DIR:
#   launcher.png            the launcher window (its login page a placeholder)
#   update-1-start.png      the update window as it opens: tipmsg1, empty bar
#   update-2-page.png       the game page answered: tipmsg2 with 1, bar at 25 %
#   update-3-download.png   the game movie half downloaded: bar at 50 %
#   update-4-ready.png      the movie downloaded: tipmsg2 with 3, bar at 75 %
#   update-retry.png        the game page failed, asked again: tipmsg2 with 2, bar at 25 %
#   game-maximised.png      the game window as it starts, around the stand-in movie
#   game-restored.png       the game window restored (minGameWidth x minGameHeight)
#   flash.png               the stand-alone Flash window with launcher.swf (BoPlaySwf on)
#   logs/                   the check's report and what each start read and did
# Builds what it needs first (--no-build: use what LAUNCHER_BUILD_DIR, build/ by default,
# holds). An edition with errors is not previewed: the check's report says what to fix.
# Runs through scripts/wine-run.sh (a prefix and display of its own), from a prefix that
# the first run prepares in BUILD/preview-wine.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$(mkdir -p "${LAUNCHER_BUILD_DIR:-$ROOT/build}" && cd "${LAUNCHER_BUILD_DIR:-$ROOT/build}" && pwd)
IMCONVERT=/usr/bin/convert # the first convert on PATH is not ImageMagick
# A generous deadline for every condition waited for (a busy two-core machine).
WAIT_S=60

BUILD_FIRST=1
if [ "${1:-}" = --no-build ]; then
  BUILD_FIRST=0
  shift
fi
if [ $# -ne 2 ] || [ ! -d "$1" ]; then
  echo "usage: $0 [--no-build] EDITION_DIR OUT_DIR" >&2
  exit 64
fi
EDITION=$(cd "$1" && pwd)
OUT=$(realpath -m "$2")
# Pictures inside the folder would be packed with the edition.
case $OUT/ in "$EDITION"/*)
  echo "preview: OUT_DIR must lie outside the edition's folder" >&2
  exit 64
  ;;
esac
mkdir -p "$OUT/logs"
LOGS=$OUT/logs
if [ -z "${LAUNCHER_PREVIEW_CHECKED:-}" ]; then
  rm -f "$OUT"/launcher.png "$OUT"/update-*.png "$OUT"/game-*.png "$OUT"/flash.png "$LOGS"/*
fi
NATIVE=$BUILD/native/tools
WIN=$BUILD/win64

if [ "$BUILD_FIRST" = 1 ]; then
  for pass in "native:pack_edition make_swf" "win64:Launcher standin_flash standin_browser testdriver"; do
    if ! LAUNCHER_BUILD_DIR=$BUILD LAUNCHER_FLAVOURS=${pass%%:*} LAUNCHER_TARGETS=${pass#*:} \
      bash "$ROOT/scripts/build.sh" >>"$LOGS/build.log" 2>&1; then
      tail -n 30 "$LOGS/build.log" >&2
      echo "preview: the build failed (all of it in $LOGS/build.log)" >&2
      exit 3
    fi
  done
fi

# The check first: an edition with errors would not start, or would start broken.
if [ -z "${LAUNCHER_PREVIEW_CHECKED:-}" ]; then
  status=0
  "$NATIVE/pack_edition" --check "$EDITION" >"$LOGS/check.txt" 2>&1 || status=$?
  cat "$LOGS/check.txt"
  if [ "$status" -ge 2 ]; then
    echo "preview: not previewed, the edition has errors (above)" >&2
    exit 2
  fi
fi

. "$ROOT/scripts/wine-env.sh"
# The windows run in a Wine prefix and display of their own, cloned from a prefix made
# once below the build folder, as scripts/wine-run.sh does for each test (inside a test,
# it has done so already).
if [ -z "${LAUNCHER_WINE_DIR:-}" ] || [[ "${WINEPREFIX:-}" != "$LAUNCHER_WINE_DIR"/run.*/pfx ]]; then
  TEMPLATE=$BUILD/preview-wine
  mkdir -p "$TEMPLATE"
  (
    flock 9
    # Made again when a start before did not finish it or found a stand-in unbuilt.
    if [ ! -f "$TEMPLATE/pfx/system.reg" ] ||
      [ "$(grep -c '^registered:' "$TEMPLATE/standins.log" 2>/dev/null)" != 2 ]; then
      rm -rf "$TEMPLATE"/*
      LAUNCHER_BUILD_DIR=$BUILD wine_env_start "$TEMPLATE" || true # wine-run.sh tells
      wine_env_stop
    fi
  ) 9>"$BUILD/preview-wine.lock" >>"$LOGS/wine.log" 2>&1
  LAUNCHER_WINE_DIR=$TEMPLATE LAUNCHER_PREVIEW_CHECKED=1 LAUNCHER_BUILD_DIR=$BUILD \
    exec bash "$ROOT/scripts/wine-run.sh" --command bash "$ROOT/scripts/preview_edition.sh" --no-build \
    "$EDITION" "$OUT"
fi

T=$(mktemp -d /tmp/launcher-preview.XXXXXX)
SITE=$T/site
mkdir -p "$SITE"
SITE_PID="" COMP_PID="" APP_PID=""
cleanup() {
  [ -n "$APP_PID" ] && kill "$APP_PID" 2>/dev/null || true
  [ -n "$COMP_PID" ] && kill "$COMP_PID" 2>/dev/null || true
  [ -n "$SITE_PID" ] && kill "$SITE_PID" 2>/dev/null || true
  cp "$SITE/site.log" "$LOGS/site.log" 2>/dev/null || true
  rm -rf "$T"
}
trap cleanup EXIT

# The stand-in site, with a one-frame movie (the stand-in then draws a still picture) of
# two of the downloader's 200 KiB reads: the site holds back the second half, and WinINet
# hands over only whole reads, so the bar stops at exactly 50 %.
MOVIE_BYTES=409600
movie() { "$NATIVE/make_swf" --width 800 --height 600 --frames 1 --payload "$1" --out "$T/movie.swf"; }
movie 1000
movie $((1000 + MOVIE_BYTES - $(stat -c %s "$T/movie.swf")))
python3 "$ROOT/tools/preview_site.py" serve "$SITE" "$T/movie.swf" 2>>"$LOGS/site-errors.log" &
SITE_PID=$!
for _ in $(seq $((WAIT_S * 10))); do [ -s "$SITE/port" ] && break; sleep 0.1; done
[ -s "$SITE/port" ] || { echo "preview: the stand-in site did not start" >&2; exit 3; }

# One packed executable per start.
prepare() { # mode
  python3 "$ROOT/tools/preview_site.py" edition "$EDITION" "$T/edition-$1" "$SITE" "$1"
  mkdir -p "$T/$1"
  "$NATIVE/pack_edition" --exe "$WIN/app/Launcher.exe" --dir "$T/edition-$1" \
    --out "$T/$1/Launcher.exe" >>"$LOGS/pack.log" 2>&1 ||
    { cat "$LOGS/pack.log" >&2; echo "preview: packing failed" >&2; exit 3; }
}
MODES="launcher update"
prepare launcher
if [ "$(cat "$SITE/playswf")" = 1 ]; then MODES="$MODES flash"; prepare flash; fi
prepare update

xcompmgr >"$LOGS/xcompmgr.log" 2>&1 &
COMP_PID=$!

winpath() { echo "Z:${1//\//\\}"; }
td() { timeout 60 "$W64" "$WIN/tools/testdriver.exe" "$@" 2>/dev/null | tr -d '\r'; }
fail() {
  echo "preview: $*" >&2
  echo "preview: the logs of each start are in $LOGS" >&2
  exit 1
}
# wait_line FILE PATTERN: until a line of FILE matches the extended regular expression.
wait_line() {
  local i
  for i in $(seq $((WAIT_S * 10))); do
    grep -Eq -- "$2" "$1" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
# wait_progress LOW HIGH: until the update window's latest bar position lies in between.
wait_progress() {
  local i p
  for i in $(seq $((WAIT_S * 10))); do
    p=$(grep -Eo 'update window: progress [0-9]+' "$APP_LOG" 2>/dev/null | tail -n 1 | grep -Eo '[0-9]+$' || true)
    [ -n "$p" ] && [ "$p" -ge "$1" ] && [ "$p" -le "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
# open_gate NAME SEQ ANSWER: lets the site answer its held request.
open_gate() {
  echo "$3" >"$SITE/gates/$1-$2.tmp"
  mv "$SITE/gates/$1-$2.tmp" "$SITE/gates/$1-$2"
}

start_app() { # mode
  APP_LOG=$LOGS/launcher-$1.log
  export LAUNCHER_LOG=$(winpath "$APP_LOG") LAUNCHER_STANDIN_LOG=$(winpath "$LOGS/standin-$1.log")
  "$W64" "$T/$1/Launcher.exe" >>"$LOGS/wine.log" 2>&1 &
  APP_PID=$!
}
stop_app() {
  kill "$APP_PID" 2>/dev/null || true
  wait "$APP_PID" 2>/dev/null || true
  APP_PID=""
  # Its windows are gone from the screen before the next start.
  local deadline=$((SECONDS + WAIT_S))
  while [ "$SECONDS" -lt "$deadline" ] && [ -n "$(windows)" ]; do sleep 0.1; done
}

# The visible top-level windows as "left top right bottom" lines.
windows() {
  td list | grep -E '^[0-9a-f]+ class=' | grep -Eo 'rect=-?[0-9]+,-?[0-9]+,-?[0-9]+,-?[0-9]+' |
    sed 's/rect=//; s/,/ /g'
}
# Their union on the screen, as ImageMagick geometry WxH+X+Y.
windows_geometry() {
  windows | awk -v sw="$SCREEN_W" -v sh="$SCREEN_H" '
    { if (NR == 1 || $1 < l) l = $1; if (NR == 1 || $2 < t) t = $2
      if (NR == 1 || $3 > r) r = $3; if (NR == 1 || $4 > b) b = $4 }
    END { if (NR == 0) exit 1
          if (l < 0) l = 0; if (t < 0) t = 0; if (r > sw) r = sw; if (b > sh) b = sh
          if (r <= l || b <= t) exit 1
          printf "%dx%d+%d+%d\n", r - l, b - t, l, t }'
}
capture() { # geometry file
  import -display "$DISPLAY" -window root -crop "$1" +repage -depth 8 "rgb:$2" 2>/dev/null
}
read -r SCREEN_W SCREEN_H < <(import -display "$DISPLAY" -window root -format '%w %h\n' info:)

# shot NAME: once the windows stand still on screen (the same in two captures in a row),
# show more than one colour and differ from the shot before, OUT/NAME.png is what they
# show. Painting and the compositor follow a change by a frame or two. A stage that looks
# exactly like the one before is taken when the deadline ends the wait for a change.
LAST_GEOMETRY=""
shot() {
  local name=$1 geometry previous="" still="" deadline=$((SECONDS + WAIT_S))
  while [ "$SECONDS" -lt "$deadline" ]; do
    if geometry=$(windows_geometry) && capture "$geometry" "$T/now.rgb"; then
      if [ "$geometry" = "$previous" ] && cmp -s "$T/now.rgb" "$T/before.rgb" &&
        [ "$("$IMCONVERT" -size "${geometry%%+*}" -depth 8 "rgb:$T/now.rgb" -format '%k' info:)" -gt 1 ]; then
        if ! { [ "$geometry" = "$LAST_GEOMETRY" ] && cmp -s "$T/now.rgb" "$T/last.rgb"; }; then
          keep_shot "$name" "$geometry"
          return 0
        fi
        still=$geometry
        cp "$T/now.rgb" "$T/still.rgb"
      fi
      previous=$geometry
      mv "$T/now.rgb" "$T/before.rgb"
    fi
    sleep 0.2
  done
  [ -n "$still" ] || fail "$name: the windows did not settle on screen within $WAIT_S s"
  mv "$T/still.rgb" "$T/now.rgb"
  keep_shot "$name" "$still" "(the same as the picture before)"
}
keep_shot() { # name geometry [note]
  "$IMCONVERT" -size "${2%%+*}" -depth 8 "rgb:$T/now.rgb" "$OUT/$1.png"
  cp "$T/now.rgb" "$T/last.rgb"
  LAST_GEOMETRY=$2
  echo "$1.png: $2${3:+ $3}"
}

# The launcher window, once its login pages have loaded.
start_app launcher
wait_line "$APP_LOG" 'launcher window: running' || fail "the launcher window did not open"
while read -r page; do
  wait_line "$LOGS/standin-launcher.log" "^document-complete $page\$" ||
    fail "the login page $page did not load"
done <"$SITE/login.txt"
shot launcher
stop_app

# The stand-alone Flash window, when the edition starts with it.
if [[ " $MODES " == *" flash "* ]]; then
  start_app flash
  wait_line "$LOGS/standin-flash.log" '^load' || fail "the Flash window did not load launcher.swf"
  shot flash
  stop_app
fi

# The update window, held by the site at each stage, then the game window.
start_app update
wait_line "$SITE/site.log" '^held game 1$' || fail "the update window did not ask for the game page"
wait_progress 0 0 || fail "the update window did not open"
shot update-1-start
open_gate game 1 ok
wait_line "$SITE/site.log" '^held hashkey 1$' || fail "the update window did not ask for the hashkey"
wait_progress 250 250 || fail "the update window did not take the game page"
shot update-2-page
open_gate hashkey 1 ok
wait_line "$SITE/site.log" '^held movie 1$' || fail "the update window did not download the movie"
wait_progress 251 749 || fail "the bar did not follow the movie download"
shot update-3-download
open_gate movie 1 ok
wait_progress 750 750 || fail "the movie download did not end"
shot update-4-ready
# The held dictionary kept the game window back (unless its request timed out meanwhile).
grep -q 'opening the game window' "$APP_LOG" && fail "update-4-ready: the game window opened too early"
wait_line "$SITE/site.log" '^held hashdict 1$' || fail "the update window did not ask for the dictionary"
open_gate hashdict 1 ok
wait_line "$APP_LOG" 'game window: initialised' || fail "the game window did not open"
wait_line "$LOGS/standin-update.log" '^call <invoke name="_InitGameParams">' ||
  fail "the game window did not start the movie"
shot game-maximised
# The game window is the largest one on the screen.
GAME_HWND=$(td list | grep -E '^[0-9a-f]+ class=' | sed -E 's/^([0-9a-f]+) .* rect=(-?[0-9]+),(-?[0-9]+),(-?[0-9]+),(-?[0-9]+) .*/\1 \2 \3 \4 \5/' |
  awk '{ a = ($4 - $2) * ($5 - $3); if (a > best) { best = a; hwnd = $1 } } END { print hwnd }')
td command "$GAME_HWND" 190 >/dev/null # the restore button's command (type 10)
wait_line "$APP_LOG" 'game window: restored' || fail "the game window was not restored"
shot game-restored
stop_app

# Once more, for the stage of a game page that failed and is asked for again.
start_app update
wait_line "$SITE/site.log" '^held game 2$' || fail "the update window did not ask for the game page"
open_gate game 2 noroot
wait_line "$SITE/site.log" '^held game 3$' || fail "the update window did not ask again"
wait_progress 250 250 || fail "the update window did not show the retry"
shot update-retry
stop_app

echo "preview: $(cd "$OUT" && ls -- *.png | tr '\n' ' ')in $OUT"
