#!/usr/bin/env bash
# The movie's download from queue to done (bench/movie_download_bench: the downloader
# woken, and looking once a second as the update window's pump did) against `curl -o`
# fetching the same 200 KB file from the same nginx on loopback: natively (libcurl) and as
# win64 under wine64 (WinINet), side by side in one run, one process per download. Under
# wine64 the peer is also `curl -o` built for win64 from the same libcurl (bench/curl_fetch),
# which pays Wine's sockets and files as the downloader does.
#   movie_download_bench.sh [ROUNDS] [KB]   (3 rounds, 200 KB)
# curl's figure is its own time_total (from its start of the transfer to the last byte
# written), which leaves out the start of its process; the benchmark's leaves out its
# process start likewise, and includes the transport's first start in the process.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
ROUNDS=${1:-3}
KB=${2:-200}
BUILD=${LAUNCHER_BUILD_DIR:-$ROOT/build}
if [ -z "${MOVIE_BENCH_NO_BUILD:-}" ]; then
  for f in native win64; do
    LAUNCHER_FLAVOURS=$f LAUNCHER_TARGETS=movie_download_bench LAUNCHER_BUILD_DIR=$BUILD \
      bash "$ROOT/scripts/build.sh" >/dev/null
  done
  LAUNCHER_FLAVOURS=win64 LAUNCHER_TARGETS="testdriver curl_fetch" LAUNCHER_BUILD_DIR=$BUILD \
    bash "$ROOT/scripts/build.sh" >/dev/null
fi
T=$(mktemp -d /tmp/movie-bench.XXXXXX)
. "$ROOT/scripts/wine-env.sh"
HOLD=
cleanup() {
  [ -n "$HOLD" ] && kill "$HOLD" 2>/dev/null || true
  bash "$ROOT/tests/support/nginx_fixture.sh" stop "$T/nginx" >/dev/null 2>&1 || true
  wine_env_stop
  rm -rf "$T"
}
trap cleanup EXIT
bash "$ROOT/tests/support/nginx_fixture.sh" start "$T/nginx" >/dev/null
head -c $((KB * 1024)) /dev/urandom >"$T/nginx/www/GameFrame.swf"
touch -d '1 day ago' "$T/nginx/www/GameFrame.swf"
URL=http://127.0.0.1:$(cat "$T/nginx/port")/GameFrame.swf
wine_env_start "$T/wine"
NATIVE=$BUILD/native/bench/movie_download_bench
WIN=$BUILD/win64/bench/movie_download_bench.exe
[ -x "$NATIVE" ] || NATIVE=$(find "$BUILD/native" -name movie_download_bench -type f | head -1)
[ -f "$WIN" ] || WIN=$(find "$BUILD/win64" -name movie_download_bench.exe -type f | head -1)
WCURL=$BUILD/win64/bench/curl_fetch.exe
winpath() { echo "Z:${1//\//\\}"; }
# Wine's session (server, services, desktop) stays up for all runs, as Windows's does;
# Wine would end it with each process. The transport's DLLs are started once before
# anything is timed.
/usr/lib/wine/wine64 "$BUILD/win64/tools/testdriver.exe" hold >"$T/hold.out" 2>&1 &
HOLD=$!
for _ in $(seq 1200); do grep -q holding "$T/hold.out" && break; sleep 0.1; done
/usr/lib/wine/wine64 "$WIN" "$URL" "$(winpath "$T/warm.swf")" woken >/dev/null 2>&1 || true
/usr/lib/wine/wine64 "$WCURL" "$URL" "$(winpath "$T/warm.swf")" >/dev/null 2>&1 || true

declare -A S
row() { printf '%-6s %9s %9s %9s %9s %9s %9s\n' "$@"; }
row round curl-o native native-1s w64-curl win64 win64-1s
for r in $(seq "$ROUNDS"); do
  rm -f "$T/curl.swf"
  c=$(curl -s -o "$T/curl.swf" -w '%{time_total}' "$URL" | awk '{printf "%.1f", $1 * 1000}')
  n=$("$NATIVE" "$URL" "$T/native.swf" woken)
  nt=$("$NATIVE" "$URL" "$T/native.swf" ticked)
  w=$(/usr/lib/wine/wine64 "$WIN" "$URL" "$(winpath "$T/win.swf")" woken 2>/dev/null | tr -d '\r')
  wt=$(/usr/lib/wine/wine64 "$WIN" "$URL" "$(winpath "$T/win.swf")" ticked 2>/dev/null | tr -d '\r')
  wc=$(/usr/lib/wine/wine64 "$WCURL" "$URL" "$(winpath "$T/wcurl.swf")" 2>/dev/null | tr -d '\r')
  cmp -s "$T/nginx/www/GameFrame.swf" "$T/wcurl.swf" || { echo "win64 curl copy differs" >&2; exit 1; }
  cmp -s "$T/nginx/www/GameFrame.swf" "$T/win.swf" || { echo "win64 copy differs" >&2; exit 1; }
  row "$r" "$c" "$n" "$nt" "$wc" "$w" "$wt"
  S[c]+="$c " S[n]+="$n " S[nt]+="$nt " S[wc]+="$wc " S[w]+="$w " S[wt]+="$wt "
done
med() { printf '%s\n' $1 | sort -g | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
spread() { printf '%s\n' $1 | sort -g | awk 'NR==1{lo=$1} {hi=$1} END {printf "%s-%s", lo, hi}'; }
row median "$(med "${S[c]}")" "$(med "${S[n]}")" "$(med "${S[nt]}")" "$(med "${S[wc]}")" "$(med "${S[w]}")" "$(med "${S[wt]}")"
row spread "$(spread "${S[c]}")" "$(spread "${S[n]}")" "$(spread "${S[nt]}")" "$(spread "${S[wc]}")" "$(spread "${S[w]}")" "$(spread "${S[wt]}")"
awk -v c="$(med "${S[c]}")" -v n="$(med "${S[n]}")" -v nt="$(med "${S[nt]}")" -v wc="$(med "${S[wc]}")" \
  -v w="$(med "${S[w]}")" -v wt="$(med "${S[wt]}")" 'BEGIN {
  printf "%d KB, medians against curl -o: native woken %.2fx (looking once a second %.2fx); win64 woken %.2fx against curl -o under wine64, %.2fx against native curl -o (once a second %.2fx)\n", '"$KB"', n / c, nt / c, w / wc, w / c, wt / c }'
