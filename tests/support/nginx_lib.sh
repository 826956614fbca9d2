# Sourced, not run: a private nginx under a state folder, for the test fixture and the game
# site. STATE/nginx.conf, STATE/nginx.pid, STATE/port and STATE/error.log belong to it.

nginx_free_port() {
  python3 - <<'PY' 2>/dev/null || echo $((20000 + RANDOM % 20000))
import socket
s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()
PY
}

# nginx_own_pid STATE: the pid in STATE/nginx.pid while it is still the nginx of
# STATE/nginx.conf; the file of a run that was killed may name an unrelated process by now.
nginx_own_pid() {
  local pid
  pid=$(cat "$1/nginx.pid" 2>/dev/null) && [ -n "$pid" ] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qF -- "$1/nginx.conf" && echo "$pid"
}

# nginx_serves_token PORT TOKEN: whether the server on PORT answers /.fixture-token with
# TOKEN, i.e. is the nginx that was given it (the configuration serves STATE/token there).
nginx_serves_token() {
  local reply
  reply=$(exec 3<>"/dev/tcp/127.0.0.1/$1" &&
    printf 'GET /.fixture-token HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3 &&
    timeout 10 cat <&3) 2>/dev/null || return 1
  [ "${reply##*$'\r\n\r\n'}" = "$2" ]
}

# nginx_start STATE WRITE_CONF: tries up to five free ports (another process may take one
# first); WRITE_CONF PORT writes STATE/nginx.conf for it. Returns once this nginx answers
# on the port with its own token (STATE/token), with the port in STATE/port; on failure
# prints the error log.
nginx_start() {
  local state=$1 write=$2 port pid token
  for _ in 1 2 3 4 5; do
    port=$(nginx_free_port)
    "$write" "$port"
    token="$$-$RANDOM$RANDOM-$(date +%s%N)"
    printf '%s' "$token" >"$state/token"
    rm -f "$state/nginx.pid"
    if /usr/sbin/nginx -p "$state" -c "$state/nginx.conf" -e "$state/error.log"; then
      for _ in $(seq 1200); do
        if [ -s "$state/nginx.pid" ] && nginx_serves_token "$port" "$token"; then
          echo "$port" >"$state/port"
          return 0
        fi
        sleep 0.05
      done
      pid=$(nginx_own_pid "$state") && kill "$pid" 2>/dev/null || true
    fi
  done
  cat "$state/error.log" >&2 || true
  return 1
}

# nginx_stop STATE: stops that nginx, waits for it, and removes STATE.
nginx_stop() {
  local pid
  if pid=$(nginx_own_pid "$1"); then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
  fi
  rm -rf "$1"
}
