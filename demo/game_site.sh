#!/usr/bin/env bash
# The game site for the demo and the end-to-end tests, served by nginx with files only:
#   game_site.sh start STATE     make the operator's files (STATE/src: the movie and the
#                                resource folder) and STATE/www (login page, game page),
#                                and serve www on a free loopback port (STATE/port); the
#                                access log is STATE/access.log
#   game_site.sh publish STATE EDITION.exe [ARGS...]
#                                publish the content folder www/cdn for the packed edition
#                                with publish_site (ARGS go to it, e.g. --launcher NEW.exe
#                                --key SECRET.key --update-out STATE/www), with Ruffle's
#                                package when it is cached, then check what nginx serves
#                                with publish_site --check (errors fail)
#   game_site.sh change STATE    rewrite one resource (res/b.dat) with new bytes; publish
#                                again to serve it
#   game_site.sh slow STATE on|off
#                                serve the movie at 80 KB/s (a slow line) or at full speed
#   game_site.sh stop STATE      stop the server and remove STATE
# Tools come from LAUNCHER_BUILD_DIR (default build/): native/tools/make_swf and
# native/tools/publish_site. Ruffle: LAUNCHER_RUFFLE_DIR, or scripts/fetch_ruffle.sh's cache.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD=${LAUNCHER_BUILD_DIR:-$ROOT/build}
. "$ROOT/tests/support/nginx_lib.sh"
cmd=${1:?start, publish, change, slow or stop}
STATE=${2:?state directory}
# What the stand-in movie fetches through the local server, and the calls it raises
# (3: the game is active; 6: a title).
FETCH=res/a.dat,res/b.dat,res/ui/c.txt
CALLS='3|6,Demo Level'

# The operator's files stay outside what nginx serves; publish_site lays out www/cdn.
make_content() {
  local www=$STATE/www port=$1 src=$STATE/src
  rm -rf "$src"; mkdir -p "$src/content/res/ui" "$www/cdn"
  "$BUILD/native/tools/make_swf" --cws --width 800 --height 600 --frames 12 --payload 200000 \
    --out "$src/GameFrame.swf"
  head -c 150000 /dev/urandom >"$src/content/res/a.dat"
  head -c 40000 /dev/urandom >"$src/content/res/b.dat"
  printf 'Demo level text\n' >"$src/content/res/ui/c.txt"
  echo ok >"$www/asyn.txt"
  cat >"$www/login.html" <<HTML
<html><head><title>Demo login</title></head><body>
<p>Welcome to the demo. Pick a server:</p>
<a href="http://127.0.0.1:$port/play.php?sid=1">Play on server 1</a>
<a href="http://127.0.0.1:$port/news.html" target="_blank">News</a>
</body></html>
HTML
  printf '<html><head><title>News</title></head><body>No news.</body></html>\n' >"$www/news.html"
}

# A fresh site for each port tried: the login page names the port.
write_site() {
  rm -rf "$STATE/www"; mkdir -p "$STATE/www"
  make_content "$1"
  sed -e "s|@STATE@|$STATE|g; s|@PORT@|$1|g; s#@FETCH@#$FETCH#; s#@CALLS@#$CALLS#" \
    "$HERE/game_site.conf.in" >"$STATE/nginx.conf"
}

case $cmd in
start)
  pid=$(nginx_own_pid "$STATE") && kill "$pid" 2>/dev/null || true
  rm -rf "$STATE"; mkdir -p "$STATE/www"
  nginx_start "$STATE" write_site
  echo "game site on 127.0.0.1:$(cat "$STATE/port") serving $STATE/www"
  ;;
publish)
  edition=${3:?packed edition}
  shift 3
  ruffle=${LAUNCHER_RUFFLE_DIR:-${LAUNCHER_DEPS_CACHE:-/var/cache/launcher-deps}/ruffle-$(sed -n 's/^RUFFLE_VERSION=//p' "$ROOT/scripts/fetch_ruffle.sh")}
  ruffle_args=()
  [ -f "$ruffle/ruffle.js" ] && ruffle_args=(--ruffle "$ruffle")
  "$BUILD/native/tools/publish_site" --edition "$edition" --resources "$STATE/src/content" \
    --movie "$STATE/src/GameFrame.swf" "${ruffle_args[@]}" --out "$STATE/www/cdn" "$@" >/dev/null
  # Read back over http as a launcher will; the update tree too when one was published.
  base=http://127.0.0.1:$(cat "$STATE/port")
  update_args=()
  case " $* " in *" --update-out "*) update_args=(--update "$base/") ;; esac
  status=0
  "$BUILD/native/tools/publish_site" --check "$base/cdn/" --edition "$edition" \
    "${update_args[@]}" >"$STATE/site-check.txt" || status=$?
  tail -n 1 "$STATE/site-check.txt"
  [ "$status" -le 1 ] || { cat "$STATE/site-check.txt" >&2; exit 1; }
  ;;
change)
  head -c 40000 /dev/urandom >"$STATE/src/content/res/b.dat"
  ;;
slow)
  case ${3:?on or off} in
    on) : >"$STATE/slow" ;;
    off) rm -f "$STATE/slow" ;;
    *) echo "usage: $0 slow STATE on|off" >&2; exit 2 ;;
  esac
  ;;
stop) nginx_stop "$STATE" ;;
*) echo "usage: $0 start|publish|change|slow|stop STATE [EDITION.exe ...]" >&2; exit 2 ;;
esac
