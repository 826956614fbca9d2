#!/usr/bin/env bash
# ctest fixture for the win64 tests, which run under wine and cannot start nginx:
#   nginx_fixture.sh start STATE   serve STATE/www on a free loopback port (STATE/port)
#   nginx_fixture.sh stop STATE    stop that server and remove STATE
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/nginx_lib.sh"
cmd=${1:?start or stop}
STATE=${2:?state directory}

write_conf() {
  sed -e "s|@DAEMON@|on|; s|@PREFIX@|$STATE|g; s|@ROOT@|$STATE/www|; s|@PORT@|$1|" \
    "$HERE/nginx_fixture.conf.in" >"$STATE/nginx.conf"
}

case $cmd in
start)
  pid=$(nginx_own_pid "$STATE") && kill "$pid" 2>/dev/null || true
  rm -rf "$STATE"; mkdir -p "$STATE/www"
  nginx_start "$STATE" write_conf
  echo "nginx on 127.0.0.1:$(cat "$STATE/port") serving $STATE/www"
  ;;
stop) nginx_stop "$STATE" ;;
*) echo "usage: $0 start|stop STATE" >&2; exit 2 ;;
esac
