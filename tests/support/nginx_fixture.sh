#!/usr/bin/env bash
# ctest fixture for the win64 tests, which run under wine and cannot start nginx:
#   nginx_fixture.sh start STATE   serve STATE/www on a free loopback port (STATE/port)
#   nginx_fixture.sh stop STATE    stop that server and remove STATE
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
cmd=${1:?start or stop}
STATE=${2:?state directory}

free_port() {
  python3 - <<'PY' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}

# The pid in STATE/nginx.pid while it is still this fixture's nginx: the file of a run that
# was killed may name an unrelated process by now.
fixture_pid() {
  local pid
  pid=$(cat "$STATE/nginx.pid" 2>/dev/null) && [ -n "$pid" ] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$STATE/nginx.conf" && echo "$pid"
}

case $cmd in
start)
  pid=$(fixture_pid) && kill "$pid" 2>/dev/null || true
  rm -rf "$STATE"; mkdir -p "$STATE/www"
  for attempt in 1 2 3 4 5; do
    port=$(free_port)
    sed -e "s|@DAEMON@|on|; s|@PREFIX@|$STATE|g; s|@ROOT@|$STATE/www|; s|@PORT@|$port|" \
      "$HERE/nginx_fixture.conf.in" >"$STATE/nginx.conf"
    rm -f "$STATE/nginx.pid"
    if /usr/sbin/nginx -p "$STATE" -c "$STATE/nginx.conf" -e "$STATE/error.log"; then
      for i in $(seq 1200); do
        if [ -s "$STATE/nginx.pid" ] && (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then
          echo "$port" >"$STATE/port"
          echo "nginx on 127.0.0.1:$port serving $STATE/www"
          exit 0
        fi
        sleep 0.05
      done
      pid=$(fixture_pid) && kill "$pid" 2>/dev/null || true
    fi
  done
  cat "$STATE/error.log" >&2 || true
  exit 1
  ;;
stop)
  if pid=$(fixture_pid); then
    kill "$pid" 2>/dev/null || true
    for i in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  fi
  rm -rf "$STATE"
  ;;
*) echo "usage: $0 start|stop STATE" >&2; exit 2 ;;
esac
