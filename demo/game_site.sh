#!/usr/bin/env bash
# The game site for the demo and the end-to-end tests, served by nginx with files only:
#   game_site.sh start STATE     make STATE/www (login page, game page, content folder
#                                with the movie and resources) and serve it on a free
#                                loopback port (STATE/port); the access log is
#                                STATE/access.log
#   game_site.sh publish STATE   build hashkey.txt and hashdict.zip over the content
#   game_site.sh change STATE    rewrite one resource (res/b.dat) with new bytes
#   game_site.sh stop STATE      stop the server and remove STATE
# Tools come from LAUNCHER_BUILD_DIR (default build/): native/tools/make_swf and
# native/tools/build_dictionary.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
BUILD=${LAUNCHER_BUILD_DIR:-$ROOT/build}
. "$ROOT/tests/support/nginx_lib.sh"
cmd=${1:?start, publish, change or stop}
STATE=${2:?state directory}
# What the stand-in movie fetches through the local server, and the calls it raises
# (3: the game is active; 6: a title).
FETCH=res/a.dat,res/b.dat,res/ui/c.txt
CALLS='3|6,Demo Level'

make_content() {
  local www=$STATE/www port=$1
  mkdir -p "$www/cdn/res/ui"
  "$BUILD/native/tools/make_swf" --cws --width 800 --height 600 --frames 12 --payload 200000 \
    --out "$www/cdn/GameFrame.swf"
  head -c 150000 /dev/urandom >"$www/cdn/res/a.dat"
  head -c 40000 /dev/urandom >"$www/cdn/res/b.dat"
  printf 'Demo level text\n' >"$www/cdn/res/ui/c.txt"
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
  "$BUILD/native/tools/build_dictionary" --resources "$STATE/www/cdn" --out "$STATE/www/cdn" \
    --movie "$STATE/www/cdn/GameFrame.swf" >/dev/null
  ;;
change)
  head -c 40000 /dev/urandom >"$STATE/www/cdn/res/b.dat"
  ;;
stop) nginx_stop "$STATE" ;;
*) echo "usage: $0 start|publish|change|stop STATE" >&2; exit 2 ;;
esac
