#!/usr/bin/env bash
# The web player route end to end under wine64 (test win64.web_game_start_e2e): Launcher.exe
# with an edition set to playerRuntime=web and its game address as firstUrl works against
# the nginx game site (demo/game_site.sh), whose content folder holds the compiled test
# movie as the game movie and Ruffle's files under webplayer/. LAUNCHER_WEB_BROWSER names
# a stand-in (web_browser_standin.exe) that writes the browser's command line to a file;
# this script opens the --app address in Linux Chromium (tools/webplayer/cdp_driver.py),
# where Ruffle plays the movie through the launcher's page. Checked: every resource with
# the content server's bytes, the movie's commands in the launcher's log, document.title
# after command 6, a screenshot with the movie drawn, and the launcher ending once the page
# has gone. Chromium's profile is kept from start to start, as the player's is: the
# movie's SharedObject save of the first start is read back by the second, a key typed
# with no click reaches the movie, and the second start's log shows no request for Ruffle's
# WebAssembly or its script chunk (the browser's cache answered them; ruffle.js and the
# movie are only revalidated). A second start fetches nothing from the content folder,
# Ruffle's files included. Each start leaves where the page's time went (OUT_DIR/
# <start>-page-timing.txt). A third start with playerRuntime=auto and no Flash control finds Ruffle on the
# content server and takes the web route; the movie closes it with command 10,3.
#   web_game_start.sh LAUNCHER_EXE BROWSER_STANDIN_EXE MOVIE_SWF BUILD_ROOT SOURCE_DIR [OUT_DIR]
# WEB_GAME_STARTS picks the starts, in order (default "first second third"); "auto" is the
# demo's: playerRuntime=auto without the Flash control on a fresh cache, played until the
# title and screenshot like the first (OUT_DIR/auto-web-game.png).
# BUILD_ROOT holds native/tools (pack_edition, make_swf, publish_site). Needs the Wine
# environment of scripts/wine-env.sh (DISPLAY, WINEPREFIX), Debian's chromium and Ruffle
# (scripts/fetch_ruffle.sh).
set -euo pipefail
EXE=${1:?Launcher.exe}
STANDIN=$(cd "$(dirname "${2:?web_browser_standin.exe}")" && pwd)/$(basename "$2")
MOVIE=${3:?webplayer_test.swf}
BUILD_ROOT=$(cd "${4:?build root}" && pwd)
NATIVE=$BUILD_ROOT/native/tools
SRC=${5:?source directory}
OUT=${6:-}
W64=/usr/lib/wine/wine64
PY=/usr/bin/python3
RUFFLE=${LAUNCHER_RUFFLE_DIR:-${LAUNCHER_DEPS_CACHE:-/var/cache/launcher-deps}/ruffle-$(sed -n 's/^RUFFLE_VERSION=//p' "$SRC/scripts/fetch_ruffle.sh")}
T=$(mktemp -d /tmp/web-game-start-e2e.XXXXXX)
SITE=$T/site
# The browser's profile, kept between the starts of one run as the launcher keeps its own.
PROFILE=${WEB_GAME_PROFILE:-$T/chromium-profile}
APID=
cleanup() {
  [ -n "$APID" ] && kill "$APID" 2>/dev/null || true
  LAUNCHER_BUILD_DIR=$BUILD_ROOT bash "$SRC/demo/game_site.sh" stop "$SITE" >/dev/null 2>&1 || true
  rm -rf "$T"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  echo "--- launcher log" >&2; tail -n 40 "$T/launcher.log" >&2 || true
  echo "--- console" >&2; tail -n 30 "$T/console.txt" >&2 || true
  exit 1
}
winpath() { echo "Z:${1//\//\\}"; }
# Until the stand-in has written the browser's command line. A loaded machine may take
# long (a Wine start, the update check, the game page and the probe all come first), so the
# deadline is wide; a launcher that has ended, or has logged that no browser will come,
# fails at once.
BROWSER_DEADLINE_S=${WEB_GAME_BROWSER_DEADLINE_S:-600}
wait_browser() {
  local end=$(($(date +%s) + BROWSER_DEADLINE_S))
  while [ "$(date +%s)" -lt "$end" ]; do
    [ -s "$T/browser.txt" ] && return 0
    if ! kill -0 "$APID" 2>/dev/null; then
      [ -s "$T/browser.txt" ] && return 0
      echo "the launcher ended before it started the browser" >&2
      return 1
    fi
    if grep -q -e 'game runtime: none' -e 'web player: browser .* cannot be started' \
      -e 'web player: the local server gives no page address' "$T/launcher.log" 2>/dev/null; then
      echo "the launcher took no browser: $(grep -m1 -e 'game runtime:' -e 'web player:' "$T/launcher.log")" >&2
      return 1
    fi
    sleep 0.2
  done
  echo "no browser within ${BROWSER_DEADLINE_S} s" >&2
  return 1
}
# Where the page's time went: the page's navigation and each resource (bytes transferred:
# 0 from the browser's cache, a few hundred for a 304) from Resource Timing, and the
# movie's console lines, all in ms since the navigation began.
PAGE_TIMING='console.log("[timing] " + JSON.stringify({now: performance.now(), nav: performance.getEntriesByType("navigation").map(e => [Math.round(e.responseEnd), e.transferSize]), res: performance.getEntriesByType("resource").map(e => [e.name.replace(/^[a-z]+:\/\/[^\/]+/, ""), Math.round(e.startTime), Math.round(e.responseEnd), e.transferSize])}))'
page_timing() { # name: $T/<name>-page-timing.txt from the console
  "$PY" - "$T/console.txt" >"$T/$1-page-timing.txt" <<'PY'
import json, sys
lines = [l.split(" ", 2) for l in open(sys.argv[1], encoding="utf-8").read().splitlines()]
at, _, text = next(l for l in lines if len(l) == 3 and l[2].startswith("[timing] "))
data = json.loads(text[len("[timing] "):])
offset = float(at) * 1000 - data["now"]  # the driver's clock at the navigation's start
print("%-52s %7s %7s %10s" % ("(ms since the page's navigation)", "start", "end", "bytes"))
for end, size in data["nav"]:
    print("%-52s %7d %7d %10d" % ("page /<secret>/player.html", 0, end, size))
for name, start, end, size in data["res"]:
    if name.startswith("/"):
        print("%-52s %7d %7d %10d" % (name, start, end, size))
for marker in ("[movie] ready", "[movie] save read", "[page] loaded", "[page] init",
               "[movie] socket connected", "[movie] fetch "):
    hit = next((l for l in lines if len(l) == 3 and l[2].startswith(marker)), None)
    if hit:
        print("%-52s %7d" % (hit[2][:52], float(hit[0]) * 1000 - offset))
PY
}
crc() { python3 -c 'import sys,zlib; print("%08x" % zlib.crc32(open(sys.argv[1],"rb").read()))' "$1"; }
[ -f "$RUFFLE/ruffle.js" ] || fail "Ruffle is not in $RUFFLE (scripts/fetch_ruffle.sh)"

LAUNCHER_BUILD_DIR=$BUILD_ROOT bash "$SRC/demo/game_site.sh" start "$SITE" >/dev/null
PORT=$(cat "$SITE/port")
CDN=$SITE/www/cdn
# The compiled movie is the game movie; publish_site puts Ruffle's files under webplayer/.
cp "$MOVIE" "$SITE/src/GameFrame.swf"

GAME_LINK=http://127.0.0.1:$PORT/play.php?sid=1
mkdir -p "$T/edition" "$T/app"
cp -r "$SRC/demo/edition/." "$T/edition/"
FIRST_PORT=$((21000 + RANDOM % 20000))
sed -i "s|http://127.0.0.1:8080/|http://127.0.0.1:$PORT/|g; s|^connectPort=.*|connectPort=$FIRST_PORT|;
        s|^firstUrl=.*|firstUrl=$GAME_LINK|; s|^\[global\]\r\?$|&\nplayerRuntime=web|" "$T/edition/cg.txt"
grep -q '^playerRuntime=web' "$T/edition/cg.txt" || fail "edition: playerRuntime not set"
"$NATIVE/pack_edition" --exe "$EXE" --dir "$T/edition" --out "$T/app/Launcher.exe" >/dev/null
LAUNCHER_RUFFLE_DIR=$RUFFLE LAUNCHER_BUILD_DIR=$BUILD_ROOT \
  bash "$SRC/demo/game_site.sh" publish "$SITE" "$T/app/Launcher.exe"

export LAUNCHER_LOG=$(winpath "$T/launcher.log")
export LAUNCHER_WEB_BROWSER=$(winpath "$STANDIN")
export LAUNCHER_WEB_BROWSER_OUT=$(winpath "$T/browser.txt")

run_once() { # name
  rm -f "$T/launcher.log" "$T/browser.txt" "$T/console.txt"
  local mark start url first_s
  mark=$(wc -l <"$SITE/access.log")
  start=$(date +%s%N)
  $W64 "$T/app/Launcher.exe" >/dev/null 2>&1 &
  APID=$!
  wait_browser || fail "$1: the browser was not started"
  url=$(grep -o -- '--app=[^ "]*' "$T/browser.txt" | head -n 1 | sed 's/^--app=//')
  [[ $url =~ ^http://127\.0\.0\.1:[0-9]+/[0-9a-f]{32}/player\.html$ ]] || fail "$1: page address $url"
  grep -q -- '--no-first-run' "$T/browser.txt" || fail "$1: browser arguments $(cat "$T/browser.txt")"
  local opened=$(date +%s%N)
  local i dpid
  if [ -z "${CLOSES:-}" ]; then
    # The movie's plan: three fetches, then command 3 and command 6 ("Demo Level"). Then a
    # key, typed with no click: the page has given Ruffle the focus.
    "$PY" "$SRC/tools/webplayer/cdp_driver.py" "$url" --size 800x600 --timeout 240 \
      --profile "$PROFILE" --console-log "$T/console.txt" \
      --wait-console '^\[movie\] fetch res/ui/c\.txt ' --wait-title 'Demo Level' \
      --key k --wait-console '^\[movie\] key 75 ' \
      --eval "$PAGE_TIMING" --wait-console '^\[timing\] ' \
      --screenshot "$T/$1.png" >"$T/$1.driver" 2>&1 ||
      { cat "$T/$1.driver" >&2; fail "$1: the page did not play"; }
    page_timing "$1"
    # Chromium has gone with the driver: the page's bridge closed, so the launcher ends.
    for i in $(seq 600); do kill -0 "$APID" 2>/dev/null || break; sleep 0.1; done
  else
    # The movie's last command closes the game: the launcher ends with the page open.
    "$PY" "$SRC/tools/webplayer/cdp_driver.py" "$url" --size 800x600 --timeout 240 \
      --console-log "$T/console.txt" --hold 240 >"$T/$1.driver" 2>&1 &
    dpid=$!
    for i in $(seq 2400); do kill -0 "$APID" 2>/dev/null || break; sleep 0.1; done
    kill "$dpid" 2>/dev/null || true
    wait "$dpid" 2>/dev/null || true
  fi
  first_s=$(grep -m1 '^[0-9.]* log \[movie\] fetch .* ok ' "$T/console.txt" | awk '{print $1}')
  kill -0 "$APID" 2>/dev/null && fail "$1: the launcher did not end"
  wait "$APID" 2>/dev/null || true
  APID=
  echo "$1 start: game address to the browser's start $(((opened - start) / 1000000)) ms; first answered resource $(python3 -c "print(int(($opened - $start) / 1e6 + float('${first_s:-nan}') * 1000))") ms after the game address (Chromium's start included)" |
    tee -a "$T/report.txt"
  tail -n +$((mark + 1)) "$SITE/access.log" >"$T/$1.access"
  if [ -n "$OUT" ]; then
    cp "$T/launcher.log" "$OUT/$1-launcher.log"
    cp "$T/console.txt" "$OUT/$1-console.txt"
    cp "$T/$1.access" "$OUT/$1-site-access.log"
    if [ -f "$T/$1.png" ]; then cp "$T/$1.png" "$OUT/$1-web-game.png"; fi
    if [ -f "$T/$1-page-timing.txt" ]; then cp "$T/$1-page-timing.txt" "$OUT/"; fi
  fi
}

check_start() { # name
  local f
  for f in res/a.dat res/b.dat res/ui/c.txt; do
    grep -q "\[movie\] fetch $f ok $(stat -c %s "$CDN/$f") $(crc "$CDN/$f")\$" "$T/console.txt" ||
      fail "$1: $f not fetched with the content server's bytes"
  done
  grep -q "game runtime: web (playerRuntime=$RUNTIME" "$T/launcher.log" || fail "$1: route line"
  grep -q 'game window: game active' "$T/launcher.log" || fail "$1: command 3 not logged"
  grep -q 'game window: title .*Demo Level' "$T/launcher.log" || fail "$1: command 6 not logged"
  grep -q "$END_LINE" "$T/launcher.log" || fail "$1: no line \"$END_LINE\""
  # Ruffle drew the movie: its colours, not one flat fill.
  [ -n "${CLOSES:-}" ] && return 0
  "$PY" - "$T/$1.png" <<'PY' || fail "$1: the screenshot shows no movie"
import sys, zlib, struct
data = open(sys.argv[1], "rb").read()
pos, chunks = 8, []
while pos < len(data):
    n, kind = struct.unpack(">I4s", data[pos:pos + 8]); chunks.append((kind, data[pos + 8:pos + 8 + n])); pos += 12 + n
head = dict(chunks)[b"IHDR"]; w, h, depth, colour = struct.unpack(">IIBB", head[:10])
raw = zlib.decompress(b"".join(c for k, c in chunks if k == b"IDAT"))
bpp = {2: 3, 6: 4}[colour]; stride = w * bpp; rows, prev, i = [], bytearray(stride), 0
for _ in range(h):
    f = raw[i]; line = bytearray(raw[i + 1:i + 1 + stride]); i += 1 + stride
    for x in range(stride):
        a = line[x - bpp] if x >= bpp else 0; b = prev[x]; c = prev[x - bpp] if x >= bpp else 0
        if f == 1: line[x] = (line[x] + a) & 255
        elif f == 2: line[x] = (line[x] + b) & 255
        elif f == 3: line[x] = (line[x] + (a + b) // 2) & 255
        elif f == 4:
            p = a + b - c; pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
            line[x] = (line[x] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
    rows.append(bytes(line)); prev = line
colours = {r[x:x + 3] for r in rows[::8] for x in range(0, stride, bpp * 8)}
print("distinct colours sampled:", len(colours))
sys.exit(0 if len(colours) >= 4 else 1)
PY
}

to_auto() { # without the Flash control's class, playerRuntime=auto
  $W64 reg delete 'HKCR\CLSID\{D27CDB6E-AE6D-11CF-96B8-444553540000}' /f >/dev/null 2>&1 || true
  sed -i 's/^playerRuntime=web/playerRuntime=auto/' "$T/edition/cg.txt"
  "$NATIVE/pack_edition" --exe "$EXE" --dir "$T/edition" --out "$T/app/Launcher.exe" >/dev/null
}
cdn_bytes() { # name: bytes under the content folder but the hashkey
  awk '$2 ~ /^\/cdn\// && $2 != "/cdn/hashkey.txt" {s += $4} END {print s + 0}' "$T/$1.access"
}

# First start: the movie, Ruffle's files and every resource come from the site.
start_first() {
  RUNTIME=web END_LINE='web player: page gone'
  run_once first
  check_start first
  grep -q '^GET /cdn/webplayer/ruffle.js 200' "$T/first.access" || fail "first start: Ruffle not fetched"
  grep -q '\[movie\] save written starts=[0-9]* flushed$' "$T/console.txt" || fail "first start: no save"
  grep -Eq 'web request GET /webplayer/[0-9a-f]{16,}\.wasm' "$T/launcher.log" || fail "first start: no wasm request"
  grep -q 'web request GET /webplayer/core\.ruffle\.' "$T/launcher.log" || fail "first start: no chunk request"
  FIRST_SAVE=$(sed -n 's/.*\[movie\] save written starts=\([0-9]*\) .*/\1/p' "$T/console.txt" | head -n 1)
}

# Second start: nothing from the content folder but the hashkey.
start_second() {
  RUNTIME=web END_LINE='web player: page gone'
  run_once second
  check_start second
  grep '^GET /cdn/' "$T/second.access" | grep -v '^GET /cdn/hashkey.txt ' >"$T/second.cdn" || true
  [ ! -s "$T/second.cdn" ] || fail "second start fetched $(cat "$T/second.cdn")"
  # The profile kept: the first start's save is read back, and the browser's cache
  # answers Ruffle's WebAssembly and its chunk, which never reach the launcher.
  if [ -n "${FIRST_SAVE:-}" ]; then
    grep -q "\[movie\] save read starts=$FIRST_SAVE\$" "$T/console.txt" ||
      fail "second start: the first start's save (starts=$FIRST_SAVE) was not read back: $(grep -m1 'save read' "$T/console.txt")"
  fi
  if grep -E 'web request GET /webplayer/([0-9a-f]{16,}\.wasm|core\.ruffle\.)' "$T/launcher.log"; then
    fail "second start: the browser asked the launcher again for Ruffle's content-hashed files"
  fi
  awk '$1 == "/webplayer/ruffle.js" && $4 > 4096 {bad = 1} END {exit bad}' "$T/second-page-timing.txt" ||
    fail "second start: ruffle.js transferred again: $(grep ruffle.js "$T/second-page-timing.txt")"
  echo "bytes from the content server (movie, Ruffle, resources): first start $(cdn_bytes first), second start $(cdn_bytes second)" |
    tee -a "$T/report.txt"
}

# Third start, auto: without the Flash control's class the launcher asks the content
# server for webplayer/ruffle.js (the only request under cdn/ but the hashkey) and takes the
# web route; the movie ends with command 10,3, which closes the page and the launcher.
start_third() {
  to_auto
  sed -i 's/calls=3|6,Demo Level/calls=3|6,Demo Level|10,3/' "$SITE/nginx.conf"
  # nginx runs without a master process: a restart on the same port reads the change.
  NPID=$(cat "$SITE/nginx.pid")
  kill "$NPID"
  for i in $(seq 100); do kill -0 "$NPID" 2>/dev/null || break; sleep 0.1; done
  /usr/sbin/nginx -p "$SITE" -c "$SITE/nginx.conf" -e "$SITE/error.log" || fail "nginx restart"
  for i in $(seq 100); do
    curl -s "http://127.0.0.1:$PORT/play.php?connectPort=1" | grep -q '10,3' && break
    sleep 0.1
  done
  curl -s "http://127.0.0.1:$PORT/play.php?connectPort=1" | grep -q '10,3' || fail "game page not changed"
  CLOSES=1 RUNTIME='auto, no Flash control, webplayer/ruffle.js served)' END_LINE='web player: game closed by the movie'
  run_once third
  check_start third
  grep -q 'game window: closed' "$T/launcher.log" || fail "third: command 10,3 not logged"
  grep -q 'web player: page gone' "$T/launcher.log" && fail "third: the close did not end the game"
  grep -E '^(GET|HEAD) /cdn/' "$T/third.access" | awk '{print $1, $2, $3, $4}' | grep -v '^GET /cdn/hashkey.txt ' >"$T/third.cdn" || true
  # The probe asks whether ruffle.js is there and moves none of its bytes.
  printf 'HEAD /cdn/webplayer/ruffle.js 200 0\n' | diff -u - "$T/third.cdn" || fail "third start: content requests"
  grep -q 'update window: Ruffle probe: HEAD answered 200, webplayer/ruffle.js served' "$T/launcher.log" ||
    fail "third start: no probe decision logged"
  echo "third start (auto): the Ruffle probe (HEAD, no body) was its only content request" | tee -a "$T/report.txt"
  CLOSES=
}

# The demo's start: auto on a fresh cache, so the probe, the movie, Ruffle and every
# resource come from the site; played to the title and photographed.
start_auto() {
  to_auto
  RUNTIME='auto, no Flash control, webplayer/ruffle.js served)' END_LINE='web player: page gone'
  run_once auto
  check_start auto
  grep -q '^GET /cdn/webplayer/ruffle.js 200' "$T/auto.access" || fail "auto start: Ruffle not fetched"
  echo "bytes from the content server (Ruffle probe, movie, Ruffle, resources): auto start $(cdn_bytes auto)" |
    tee -a "$T/report.txt"
}

for s in ${WEB_GAME_STARTS:-first second third}; do
  case $s in
    first | second | third | auto) "start_$s" ;;
    *) fail "unknown start $s" ;;
  esac
done
if [ -n "$OUT" ]; then cp "$T/report.txt" "$OUT/report.txt"; fi
