#!/usr/bin/env bash
# The prefetch end to end under wine64: a game site whose stand-in movie fetches N resources
# (res/p00.dat ...) through the local server. A first start fills the cache and leaves the list
# of what it used; then the content server changes K of them and a second start fetches those
# in the update window's background, and the game's requests for them are answered from the
# cache (the launcher's log says so); the content server is asked for each once. A third start
# after another change, with the changed resources gone from the content server (each
# prefetch fails), still opens the game.
#   prefetch_e2e.sh K [N] [OUT_DIR]   (N 20; OUT_DIR keeps the logs, default out/prefetch-K)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
K=${1:?K}
N=${2:-20}
OUT=${3:-$ROOT/out/prefetch-$K}
BUILD=${LAUNCHER_BUILD_DIR:-$ROOT/build}
if [ -z "${PREFETCH_E2E_NO_BUILD:-}" ]; then
  LAUNCHER_FLAVOURS=native LAUNCHER_TARGETS="pack_edition make_swf build_dictionary" \
    LAUNCHER_BUILD_DIR=$BUILD bash "$ROOT/scripts/build.sh" >/dev/null
  LAUNCHER_FLAVOURS=win64 LAUNCHER_TARGETS="Launcher standin_flash standin_browser" \
    LAUNCHER_BUILD_DIR=$BUILD bash "$ROOT/scripts/build.sh" >/dev/null
fi
W64=/usr/lib/wine/wine64
. "$ROOT/scripts/wine-env.sh"
. "$ROOT/tests/support/nginx_lib.sh"
T=$(mktemp -d /tmp/launcher-prefetch.XXXXXX)
STATE=$T/site
APID=
cleanup() {
  [ -n "$APID" ] && kill "$APID" 2>/dev/null || true
  nginx_stop "$STATE" >/dev/null 2>&1 || true
  wine_env_stop
  rm -rf "$T"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; tail -n 30 "$T/launcher.log" >&2 || true; exit 1; }
winpath() { echo "Z:${1//\//\\}"; }
wait_line() { # pattern seconds file
  local i
  for i in $(seq $(($2 * 10))); do
    grep -q -E -- "$1" "$3" 2>/dev/null && return 0
    sleep 0.1
  done
  return 1
}
rm -rf "$OUT"
mkdir -p "$OUT" "$STATE"
names=()
for i in $(seq 0 $((N - 1))); do names+=("res/p$(printf %02d "$i").dat"); done
FETCH=$(IFS=,; echo "${names[*]}")
LAST=${names[$((N - 1))]}

write_site() {
  rm -rf "$STATE/www"
  mkdir -p "$STATE/www/cdn/res"
  "$BUILD/native/tools/make_swf" --cws --width 800 --height 600 --frames 12 --payload 200000 \
    --out "$STATE/www/cdn/GameFrame.swf"
  for n in "${names[@]}"; do head -c 20000 /dev/urandom >"$STATE/www/cdn/$n"; done
  echo ok >"$STATE/www/asyn.txt"
  sed -e "s|@STATE@|$STATE|g; s|@PORT@|$1|g; s#@FETCH@#$FETCH#; s#@CALLS@#3#" \
    "$ROOT/demo/game_site.conf.in" >"$STATE/nginx.conf"
}
publish() {
  "$BUILD/native/tools/build_dictionary" --resources "$STATE/www/cdn" --out "$STATE/www/cdn" \
    --movie "$STATE/www/cdn/GameFrame.swf" >/dev/null
}
nginx_start "$STATE" write_site
publish
PORT=$(cat "$STATE/port")
wine_env_start "$T/wine"
mkdir -p "$T/edition" "$T/app"
cp -r "$ROOT/demo/edition/." "$T/edition/"
sed -i "s|http://127.0.0.1:8080/|http://127.0.0.1:$PORT/|g; s|^connectPort=.*|connectPort=$((21000 + RANDOM % 20000))|; s|^firstUrl=.*|firstUrl=http://127.0.0.1:$PORT/play.php?sid=1|" \
  "$T/edition/cg.txt"
"$BUILD/native/tools/pack_edition" --exe "$BUILD/win64/app/Launcher.exe" --dir "$T/edition" \
  --out "$T/app/Launcher.exe" >/dev/null
LOCAL=$T/app/demo_edition
export LAUNCHER_LOG=$(winpath "$T/launcher.log") LAUNCHER_STANDIN_LOG=$(winpath "$T/standin.log")

run() { # name done-pattern done-file [then-pattern in the launcher's log]
  rm -f "$T/launcher.log" "$T/standin.log"
  local mark
  mark=$(wc -l <"$STATE/access.log")
  $W64 "$T/app/Launcher.exe" >/dev/null 2>&1 &
  APID=$!
  wait_line "$2" 180 "$3" || fail "$1: no \"$2\""
  [ -z "${4:-}" ] || wait_line "$4" 60 "$T/launcher.log" || fail "$1: no \"$4\""
  # The list of what this start used is written a moment after its last new name.
  [ "$1" != first ] || wait_line "^$LAST$" 30 "$LOCAL/used_resources.txt" ||
    fail "$1: no list of the used resources"
  kill "$APID" 2>/dev/null || true
  wait "$APID" 2>/dev/null || true
  APID=
  tail -n +$((mark + 1)) "$STATE/access.log" >"$T/$1.access"
  cp "$T/launcher.log" "$OUT/$1-launcher.log"
  cp "$T/standin.log" "$OUT/$1-standin.log"
  cp "$T/$1.access" "$OUT/$1-site-access.log"
}

run first "^fetch $LAST " "$T/standin.log"
[ "$(grep -c '^res/' "$LOCAL/used_resources.txt")" = "$N" ] || fail "the list does not hold $N names"
changed=("${names[@]:0:$K}")
for n in "${changed[@]}"; do head -c 20000 /dev/urandom >"$STATE/www/cdn/$n"; done
publish
run second "^fetch $LAST " "$T/standin.log"
L=$OUT/second-launcher.log
grep -q "prefetch: $K changed resources of the last session, fetching" "$L" || fail "second: no prefetch of $K"
grep -q "prefetch: done, $K of $K resources fetched" "$L" || fail "second: prefetch not done"
for n in "${changed[@]}"; do
  grep -q "answered file $n from the cache" "$L" || fail "second: $n not answered from the cache"
  [ "$(grep -c "^GET /cdn/$n " "$T/second.access")" = 1 ] || fail "second: $n asked for more than once"
  p=$(grep -n -m1 "prefetch: $n fetched" "$L" | cut -d: -f1)
  g=$(grep -n -m1 "answered file $n from the cache" "$L" | cut -d: -f1)
  [ -n "$p" ] && [ "$p" -lt "$g" ] || fail "second: $n answered before its prefetch"
done
window=$(grep -n -m1 'game window: movie ' "$L" | cut -d: -f1)
before=$(awk -v w="$window" 'NR < w && /prefetch: res\/.* fetched,/' "$L" | wc -l)
{
  echo "K=$K of N=$N resources changed: $(grep -c 'prefetch: res/.* fetched,' "$L") prefetched ($before before the game window opened); the game's $K requests for them answered from the cache"
  grep -E 'prefetch: done|game window: movie |update: movie|update window: opening' "$L"
} | tee "$OUT/summary.txt"

# The content server no longer has the changed resources (404), as if it could not be
# reached for them: every prefetch fails, and the game opens as before.
for n in "${changed[@]}"; do head -c 20000 /dev/urandom >"$STATE/www/cdn/$n"; done
publish
mkdir -p "$T/away"
for n in "${changed[@]}"; do mv "$STATE/www/cdn/$n" "$T/away/"; done
run third "game window: movie " "$T/launcher.log" "prefetch: done"
grep -q "prefetch: done, 0 of [0-9]* resources fetched" "$OUT/third-launcher.log" || fail "third: prefetch not ended"
echo "changed resources gone from the content server: the game window opened, $(grep -o 'prefetch: done.*' "$OUT/third-launcher.log")" |
  tee -a "$OUT/summary.txt"
