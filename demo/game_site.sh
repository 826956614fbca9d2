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
cmd=${1:?start, publish, change or stop}
STATE=${2:?state directory}
# What the stand-in movie fetches through the local server, and the calls it raises
# (3: the game is active; 6: a title).
FETCH=res/a.dat,res/b.dat,res/ui/c.txt
CALLS='3|6,Demo Level'

free_port() {
  python3 - <<'PY' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}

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

case $cmd in
start)
  [ -s "$STATE/nginx.pid" ] && kill "$(cat "$STATE/nginx.pid")" 2>/dev/null || true
  rm -rf "$STATE"
  mkdir -p "$STATE/www"
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    rm -rf "$STATE/www"; mkdir -p "$STATE/www"
    make_content "$port"
    sed -e "s|@STATE@|$STATE|g; s|@PORT@|$port|g; s#@FETCH@#$FETCH#; s#@CALLS@#$CALLS#" \
      "$HERE/game_site.conf.in" >"$STATE/nginx.conf"
    rm -f "$STATE/nginx.pid"
    if /usr/sbin/nginx -p "$STATE" -c "$STATE/nginx.conf" -e "$STATE/error.log"; then
      for _ in $(seq 200); do
        if [ -s "$STATE/nginx.pid" ] && (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then
          echo "$port" >"$STATE/port"
          echo "game site on 127.0.0.1:$port serving $STATE/www"
          exit 0
        fi
        sleep 0.05
      done
      [ -s "$STATE/nginx.pid" ] && kill "$(cat "$STATE/nginx.pid")" 2>/dev/null || true
    fi
  done
  cat "$STATE/error.log" >&2 || true
  exit 1
  ;;
publish)
  "$BUILD/native/tools/build_dictionary" --resources "$STATE/www/cdn" --out "$STATE/www/cdn" \
    --movie "$STATE/www/cdn/GameFrame.swf" >/dev/null
  ;;
change)
  head -c 40000 /dev/urandom >"$STATE/www/cdn/res/b.dat"
  ;;
stop)
  if [ -s "$STATE/nginx.pid" ]; then
    pid=$(cat "$STATE/nginx.pid")
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  fi
  rm -rf "$STATE"
  ;;
*) echo "usage: $0 start|publish|change|stop STATE" >&2; exit 2 ;;
esac
