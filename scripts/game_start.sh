#!/usr/bin/env bash
# The system's main job, end to end under wine64, checked as it goes (the demo and the
# test win64.game_start_e2e both run it): Launcher.exe shows the launcher window with the
# login page (stand-in browser); the page's game link hands over to the update window,
# which works against the nginx game site (demo/game_site.sh), then the game window
# with the stand-in movie, which fetches its resources through the local server. A
# second start with nothing changed fetches neither the movie nor a resource; after one
# resource changes and the dictionary is rebuilt, a third start fetches exactly that one.
#   game_start.sh LAUNCHER_EXE BUILD_ROOT SOURCE_DIR [OUT_DIR]
# BUILD_ROOT holds native/tools (pack_edition, make_swf, publish_site). OUT_DIR, when
# given, receives a screenshot of each window of each start, the logs and report.txt.
# Needs the Wine environment of scripts/wine-env.sh (DISPLAY, WINEPREFIX).
set -euo pipefail
EXE=${1:?Launcher.exe}
BUILD_ROOT=$(cd "${2:?build root}" && pwd)
NATIVE=$BUILD_ROOT/native/tools
SRC=${3:?source directory}
OUT=${4:-}
W64=/usr/lib/wine/wine64
T=$(mktemp -d /tmp/game-start-e2e.XXXXXX)
SITE=$T/site
APID=
HOLD=
cleanup() {
  [ -n "$APID" ] && kill "$APID" 2>/dev/null || true
  [ -n "$HOLD" ] && kill "$HOLD" 2>/dev/null || true
  LAUNCHER_BUILD_DIR=$BUILD_ROOT bash "$SRC/demo/game_site.sh" stop "$SITE" >/dev/null 2>&1 || true
  rm -rf "$T"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; echo "--- launcher log" >&2; tail -n 40 "$T/launcher.log" >&2 || true;
         echo "--- stand-in log" >&2; cat "$T/standin.log" >&2 || true; exit 1; }
winpath() { echo "Z:${1//\//\\}"; }
# Waits up to $2 seconds for a line matching $1 in file $3.
wait_line() {
  local i
  for i in $(seq $(($2 * 10))); do
    grep -q -- "$1" "$3" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
crc() { python3 -c 'import sys,zlib; print("%08x" % zlib.crc32(open(sys.argv[1],"rb").read()))' "$1"; }

LAUNCHER_BUILD_DIR=$BUILD_ROOT bash "$SRC/demo/game_site.sh" start "$SITE" >/dev/null
PORT=$(cat "$SITE/port")
CDN=$SITE/www/cdn

# The demo edition with this site's addresses and a port range of its own.
mkdir -p "$T/edition" "$T/app"
cp -r "$SRC/demo/edition/." "$T/edition/"
FIRST_PORT=$((21000 + RANDOM % 20000))
sed -i "s|http://127.0.0.1:8080/|http://127.0.0.1:$PORT/|g; s|^connectPort=.*|connectPort=$FIRST_PORT|" \
  "$T/edition/cg.txt"
GAME_LINK=http://127.0.0.1:$PORT/play.php?sid=1
TESTDRIVER=$BUILD_ROOT/win64/tools/testdriver.exe
"$NATIVE/pack_edition" --exe "$EXE" --dir "$T/edition" --out "$T/app/Launcher.exe" >/dev/null
# The site is published for the packed edition: names, suffix list and movie come from it.
LAUNCHER_BUILD_DIR=$BUILD_ROOT bash "$SRC/demo/game_site.sh" publish "$SITE" "$T/app/Launcher.exe"
LOCAL=$T/app/demo_edition

export LAUNCHER_LOG=$(winpath "$T/launcher.log") LAUNCHER_STANDIN_LOG=$(winpath "$T/standin.log")

# Wine ends its server, services and desktop (explorer.exe) with the last process (the
# Debian wineserver runs with -p0), so each start after a kill would boot Wine again,
# seconds on a busy machine; Windows keeps its session up. A process that holds the desktop
# keeps Wine's session up for every start, the first included.
$W64 "$TESTDRIVER" hold >"$T/hold.out" 2>&1 &
HOLD=$!
wait_line holding 120 "$T/hold.out" || fail "Wine's session did not start"

# A start's figures: the launcher's own from its log, and the harness's time apart. The
# log's clock starts with the process's globals and the log file is made at once, so the
# file's birth less its first line's time is the clock's zero on the script's clock.
report_times() { # name started seen ending ended (the script's clock, ns)
  local times own_w own_l click page address born first zero
  times=$(bash "$SRC/scripts/launcher_log_times.sh" "$T/launcher.log") || fail "$1: no times in the launcher's log"
  read -r own_w own_l click page address <<<"$times"
  born=$(stat -c %.9W "$T/launcher.log" | tr -d .)
  first=$(awk 'NR == 1 {print $1}' "$T/launcher.log")
  local wine="Wine's start of the process (creating it, loading and starting its DLLs) before the log's clock"
  local seen="until the script saw the last resource (its polling; on the slow line also its screenshot of the update window)"
  if [ "$born" -gt 0 ] 2>/dev/null; then
    zero=$((born - first * 1000000))
    wine="$(((zero - $2) / 1000000)) ms $wine" seen="$((($3 - zero) / 1000000 - own_l - click)) ms $seen"
  else # a file system without birth times reads 0: the two together
    wine="$((($3 - $2) / 1000000 - own_l - click)) ms $wine, and $seen"
    seen=
  fi
  {
    echo "$1 start (launcher's log): game window $own_w ms, last resource $own_l ms after the process started"
    echo "$1 start, the harness's time (not the launcher's): $wine, $click ms from the page shown to the click (screenshots, the click),${seen:+ $seen,} $((($4 - $3) / 1000000)) ms screenshot, $((($5 - $4) / 1000000)) ms ending the process"
  } | tee -a "$T/report.txt"
}

# One start: runs until the stand-in has fetched every resource, then ends the process.
# With OUT, a screenshot of each window; of the update window only when a log line is
# named that comes while it shows (on loopback it is gone within a moment otherwise).
run_once() { # name [update window's line]
  rm -f "$T/launcher.log" "$T/standin.log"
  local mark start
  mark=$(wc -l <"$SITE/access.log")
  start=$(date +%s%N)
  $W64 "$T/app/Launcher.exe" >/dev/null 2>&1 &
  APID=$!
  wait_line "document-complete http://127.0.0.1:$PORT/login.html" 120 "$T/standin.log" ||
    fail "$1: the launcher window did not show the login page"
  if [ -n "$OUT" ]; then
    sleep 0.5
    import -display "$DISPLAY" -window root "$OUT/$1-launcher.png" 2>/dev/null || true
  fi
  # The player follows the page's game link.
  $W64 "$TESTDRIVER" copydata LauncherStandinBrowser "click $GAME_LINK" >/dev/null 2>&1 ||
    fail "$1: could not click the game link"
  wait_line "update window: game address \"$GAME_LINK\"" 60 "$T/launcher.log" ||
    fail "$1: the game link did not reach the update window"
  if [ -n "$OUT" ] && [ -n "${2:-}" ]; then
    wait_line "$2" 60 "$T/launcher.log" || fail "$1: no \"$2\" in the launcher's log"
    sleep 0.5
    import -display "$DISPLAY" -window root "$OUT/$1-update.png" 2>/dev/null || true
  fi
  wait_line "fetch res/ui/c.txt" 120 "$T/standin.log" || fail "$1: the movie did not fetch its resources"
  local seen=$(date +%s%N)
  if [ -n "$OUT" ]; then
    sleep 0.5
    import -display "$DISPLAY" -window root "$OUT/$1-game.png" 2>/dev/null || true
  fi
  local ending=$(date +%s%N)
  kill "$APID" 2>/dev/null || true
  wait "$APID" 2>/dev/null || true
  APID=
  report_times "$1" "$start" "$seen" "$ending" "$(date +%s%N)"
  tail -n +$((mark + 1)) "$SITE/access.log" >"$T/$1.access"
  if [ -n "$OUT" ]; then
    cp "$T/launcher.log" "$OUT/$1-launcher.log"
    cp "$T/standin.log" "$OUT/$1-standin.log"
    cp "$T/$1.access" "$OUT/$1-site-access.log"
  fi
}

check_fetches() { # name
  local f
  for f in res/a.dat res/b.dat res/ui/c.txt; do
    grep -qx "fetch $f ok $(stat -c %s "$CDN/$f") $(crc "$CDN/$f")" "$T/standin.log" ||
      fail "$1: $f not fetched with the content server's bytes"
  done
}

# First start: the movie, the dictionary and every resource come from the site.
run_once first
MOVIE_BYTES=$(stat -c %s "$CDN/GameFrame.swf")
grep -qx "load $MOVIE_BYTES CWS 10 800x600 12" "$T/standin.log" || fail "movie bytes not loaded"
# The document carries the parameter text escaped; the stand-in decodes it for the movie.
grep -q "^call <invoke name=\"_InitGameParams\"><arguments><string>connectPort=[0-9]*&amp;fetch=res/a.dat,res/b.dat,res/ui/c.txt&amp;calls=3|6,Demo Level</string></arguments></invoke>$" \
  "$T/standin.log" || fail "flashVars not passed"
check_fetches first
cmp -s "$LOCAL/GameFrame.swf" "$CDN/GameFrame.swf" || fail "movie file differs"
for f in res/a.dat res/b.dat; do
  # Cached with the head scrambled: the same file once the head is XORed back.
  python3 - "$LOCAL/$f" "$CDN/$f" <<'PY' || fail "cache copy of $f"
import struct, sys
table = [0x6C9A3E51, 0xB2D4078F, 0x1F8E5CA3, 0xE7346B2D]
cached = bytearray(open(sys.argv[1], "rb").read()); plain = open(sys.argv[2], "rb").read()
assert cached[:256] != plain[:256], "head not scrambled"
for i in range(min(256, len(cached)) // 4):
    w = struct.unpack_from("<I", cached, 4 * i)[0] ^ table[i % 4]
    struct.pack_into("<I", cached, 4 * i, w)
assert bytes(cached) == plain, "content differs"
PY
done
grep -q "GET /cdn/hashdict.zip 200" "$T/first.access" || fail "dictionary not fetched"
FIRST_BYTES=$(awk '$2 ~ /^\/cdn\// {s += $4} END {print s + 0}' "$T/first.access")

# Second start: nothing changed, so only the game page, the companion address and the
# hashkey reach the site.
run_once second
check_fetches second
awk '{print $1, $2}' "$T/second.access" | sed 's/?.*//' | grep -v ' /login.html$' | sort >"$T/second.paths"
printf 'GET /asyn.txt\nGET /cdn/hashkey.txt\nGET /play.php\n' >"$T/expected.paths"
diff -u "$T/expected.paths" "$T/second.paths" || fail "second start fetched more than it needs"
SECOND_BYTES=$(awk '$2 ~ /^\/cdn\// && $2 != "/cdn/hashkey.txt" {s += $4} END {print s + 0}' "$T/second.access")

# One resource changes and the dictionary is rebuilt: exactly that one is fetched again.
LAUNCHER_BUILD_DIR=$BUILD_ROOT bash "$SRC/demo/game_site.sh" change "$SITE"
LAUNCHER_BUILD_DIR=$BUILD_ROOT bash "$SRC/demo/game_site.sh" publish "$SITE" "$T/app/Launcher.exe"
run_once third
check_fetches third
grep -c '^GET /cdn/res/' "$T/third.access" | grep -qx 1 || fail "third start: resource requests $(grep '/cdn/res/' "$T/third.access")"
grep -q '^GET /cdn/res/b.dat 200' "$T/third.access" || fail "third start did not fetch the changed resource"
grep -q 'GameFrame.swf' "$T/third.access" && fail "third start fetched the movie"

# The demo's last start: the movie again, now over a slow line, so that the update window
# stays long enough to be seen with its progress.
if [ -n "$OUT" ]; then
  rm -f "$LOCAL/GameFrame.swf"
  LAUNCHER_BUILD_DIR=$BUILD_ROOT bash "$SRC/demo/game_site.sh" slow "$SITE" on
  run_once slow-line "update: movie http"
  LAUNCHER_BUILD_DIR=$BUILD_ROOT bash "$SRC/demo/game_site.sh" slow "$SITE" off
  check_fetches slow-line
  cmp -s "$LOCAL/GameFrame.swf" "$CDN/GameFrame.swf" || fail "slow line: movie file differs"
fi

echo "bytes from the content server (movie and resources): first start $FIRST_BYTES, second start $SECOND_BYTES" |
  tee -a "$T/report.txt"
echo "third start, after one resource changed: $(grep -c '^GET /cdn/res/' "$T/third.access") resource fetched" |
  tee -a "$T/report.txt"
if [ -n "$OUT" ]; then cp "$T/report.txt" "$OUT/report.txt"; fi
