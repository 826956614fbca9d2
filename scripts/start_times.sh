#!/usr/bin/env bash
# Start times under wine64, in one run on this machine: Launcher.exe from the moment the
# process is started to the movie's first answered resource, with an empty cache (first)
# and with nothing changed (second), against tools/empty_window.exe from its start to its
# window shown, and against the same program with the DLLs Launcher.exe imports
# (tools/empty_window_imports.exe, a second floor). The edition goes straight to the update window (firstUrl holds the game
# address), so no click of a script is counted; each process is ended, and gone, before
# the next one starts; nothing else (no screenshot, no sleep) runs during a start. The
# movie's first answered resource is the stand-in's first "fetch res/..." line. Wine's
# session (server, services, desktop) stays up for all starts, as Windows's does: Wine
# would end it with each start's process and boot it again for the next.
#   start_times.sh [RUNS] [OUT_DIR]   (5 runs; OUT_DIR, default out/start-times, keeps
#                                      each start's launcher log)
# Prints one row per run and the medians, and the second start against the empty program.
# START_TIMES_COLD=1 lets Wine end its session with each process, as earlier figures were
# taken: each start then also boots Wine's server, services and desktop again.
# Set START_TIMES_EXE to time another Launcher.exe, and START_TIMES_BEFORE_EXE to time a
# second one (an earlier build) in the same runs, side by side.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${1:-5}
OUT=${2:-$ROOT/out/start-times}
BUILD=${LAUNCHER_BUILD_DIR:-$ROOT/build}
if [ -z "${START_TIMES_NO_BUILD:-}" ]; then
  LAUNCHER_FLAVOURS=native LAUNCHER_TARGETS="pack_edition make_swf publish_site" \
    LAUNCHER_BUILD_DIR=$BUILD bash "$ROOT/scripts/build.sh" >/dev/null
  LAUNCHER_FLAVOURS=win64 LAUNCHER_TARGETS="Launcher standin_flash standin_browser empty_window empty_window_imports testdriver" \
    LAUNCHER_BUILD_DIR=$BUILD bash "$ROOT/scripts/build.sh" >/dev/null
fi
EXE=${START_TIMES_EXE:-$BUILD/win64/app/Launcher.exe}
EMPTY=$BUILD/win64/tools/empty_window.exe
FLOOR=$BUILD/win64/tools/empty_window_imports.exe
W64=/usr/lib/wine/wine64
rm -rf "$OUT"
mkdir -p "$OUT"

. "$ROOT/scripts/wine-env.sh"
T=$(mktemp -d /tmp/launcher-start-times.XXXXXX)
SITE=$T/site
APID=
HOLD=
cleanup() {
  [ -n "$APID" ] && kill "$APID" 2>/dev/null || true
  [ -n "$HOLD" ] && kill "$HOLD" 2>/dev/null || true
  LAUNCHER_BUILD_DIR=$BUILD bash "$ROOT/demo/game_site.sh" stop "$SITE" >/dev/null 2>&1 || true
  wine_env_stop
  rm -rf "$T"
}
trap cleanup EXIT
wine_env_start "$T/wine"
if [ -z "${START_TIMES_COLD:-}" ]; then
  $W64 "$BUILD/win64/tools/testdriver.exe" hold >"$T/hold.out" 2>&1 &
  HOLD=$!
  for _ in $(seq 1200); do grep -q holding "$T/hold.out" && break; sleep 0.1; done
  grep -q holding "$T/hold.out" || { echo "Wine's session did not start" >&2; exit 1; }
fi
winpath() { echo "Z:${1//\//\\}"; }
now() { date +%s%N; }

LAUNCHER_BUILD_DIR=$BUILD bash "$ROOT/demo/game_site.sh" start "$SITE" >/dev/null
PORT=$(cat "$SITE/port")
mkdir -p "$T/edition" "$T/app"
cp -r "$ROOT/demo/edition/." "$T/edition/"
FIRST_PORT=$((21000 + RANDOM % 20000))
GAME_LINK=http://127.0.0.1:$PORT/play.php?sid=1
sed -i "s|http://127.0.0.1:8080/|http://127.0.0.1:$PORT/|g; s|^connectPort=.*|connectPort=$FIRST_PORT|; s|^firstUrl=.*|firstUrl=$GAME_LINK|" \
  "$T/edition/cg.txt"
"$BUILD/native/tools/pack_edition" --exe "$EXE" --dir "$T/edition" --out "$T/app/Launcher.exe" >/dev/null
LAUNCHER_BUILD_DIR=$BUILD bash "$ROOT/demo/game_site.sh" publish "$SITE" "$T/app/Launcher.exe" >/dev/null
LOCAL=$T/app/demo_edition
BEFORE=${START_TIMES_BEFORE_EXE:-}
if [ -n "$BEFORE" ]; then
  mkdir -p "$T/before"
  "$BUILD/native/tools/pack_edition" --exe "$BEFORE" --dir "$T/edition" --out "$T/before/Launcher.exe" >/dev/null
fi
export LAUNCHER_LOG=$(winpath "$T/launcher.log") LAUNCHER_STANDIN_LOG=$(winpath "$T/standin.log")

# Runs a program until file $2 holds a line matching $3; prints the milliseconds from the
# start to the line, polled every 10 ms, and writes the process's processor time until then
# (user and system, ms, in ticks of 1/CLK_TCK s) to $T/cpu: on a busy machine the wall time
# mostly measures the others. Then ends the process and waits until it is gone.
# Wine's server and its helper processes stay up between starts, as Windows does.
TICK=$(getconf CLK_TCK)
timed() { # program done-file pattern
  local start i ms=
  echo - >"$T/cpu"
  rm -f "$T/launcher.log" "$T/standin.log"
  start=$(now)
  $W64 "$1" >/dev/null 2>&1 &
  APID=$!
  for i in $(seq 12000); do
    if grep -q -E -- "$3" "$2" 2>/dev/null; then
      ms=$((($(now) - start) / 1000000))
      awk -v t="$TICK" '{print ($14 + $15) * 1000 / t}' "/proc/$APID/stat" >"$T/cpu" 2>/dev/null || true
      break
    fi
    sleep 0.01
  done
  kill "$APID" 2>/dev/null || true
  wait "$APID" 2>/dev/null || true
  APID=
  [ -n "$ms" ] || { echo "no \"$3\" in $2 after 120 s" >&2; return 1; }
  echo "$ms"
}

# The launcher log's own times for one start (ms since the process's globals): the game
# address taken, the game window's movie loaded, the first resource answered.
log_times() {
  local a g r
  a=$(grep -m1 'update window: game address' "$1" | awk '{print $1}')
  g=$(grep -m1 -E 'update window: (control|web player|.*route)' "$1" | awk '{print $1}')
  r=$(grep -m1 -E 'get file from remote .*[\\/]res[\\/]|answered file res/' "$1" | awk '{print $1}')
  echo "${a:--} ${g:--} ${r:--}"
}

# Wine's server and helpers start once, before anything is timed.
timed "$EMPTY" "$T/launcher.log" 'window shown' >/dev/null
FIRST=() SECOND=() EMPTYS=() FLOORS=() BFIRST=() BSECOND=() CSECOND=() CEMPTY=() CFLOOR=() CBSECOND=()
{
  printf '%-4s %10s %10s %10s %10s   %s\n' run first second empty imports "launcher log (game address, route, first resource; ms), first | second${BEFORE:+; then the earlier build: first, second}"
  for run in $(seq "$RUNS"); do
    e=$(timed "$EMPTY" "$T/launcher.log" 'window shown')
    ce=$(cat "$T/cpu")
    i=$(timed "$FLOOR" "$T/launcher.log" 'window shown')
    ci=$(cat "$T/cpu")
    rm -rf "$LOCAL"
    f=$(timed "$T/app/Launcher.exe" "$T/standin.log" '^fetch res/')
    cp "$T/launcher.log" "$OUT/first-$run-launcher.log"
    fl=$(log_times "$T/launcher.log")
    s=$(timed "$T/app/Launcher.exe" "$T/standin.log" '^fetch res/')
    cs=$(cat "$T/cpu")
    cp "$T/launcher.log" "$OUT/second-$run-launcher.log"
    sl=$(log_times "$T/launcher.log")
    FIRST+=("$f") SECOND+=("$s") EMPTYS+=("$e") FLOORS+=("$i") CSECOND+=("$cs") CEMPTY+=("$ce") CFLOOR+=("$ci")
    printf '%-4s %7s ms %7s ms %7s ms %7s ms   %s | %s\n' "$run" "$f" "$s" "$e" "$i" "$fl" "$sl"
    printf '%-4s %10s %7s ms %7s ms %7s ms   processor time\n' "" "" "$cs" "$ce" "$ci"
    if [ -n "$BEFORE" ]; then
      rm -rf "$T/before/demo_edition"
      bf=$(timed "$T/before/Launcher.exe" "$T/standin.log" '^fetch res/')
      bs=$(timed "$T/before/Launcher.exe" "$T/standin.log" '^fetch res/')
      cbs=$(cat "$T/cpu")
      BFIRST+=("$bf") BSECOND+=("$bs") CBSECOND+=("$cbs")
      printf '%-4s %7s ms %7s ms   (earlier build; second start processor time %s ms)\n' "$run" "$bf" "$bs" "$cbs"
    fi
  done
  median() { printf '%s\n' "$@" | sort -n | awk '{v[NR]=$1} END {print v[int((NR+1)/2)]}'; }
  mf=$(median "${FIRST[@]}") ms=$(median "${SECOND[@]}") me=$(median "${EMPTYS[@]}") mi=$(median "${FLOORS[@]}")
  printf '%-4s %7s ms %7s ms %7s ms %7s ms\n' median "$mf" "$ms" "$me" "$mi"
  awk -v s="$ms" -v f="$mf" -v e="$me" -v i="$mi" \
    'BEGIN {printf "second start / empty program %.2f, / empty program with the imports %.2f, second / first %.2f\n", s / e, s / i, s / f}'
  spread() { printf '%s\n' "$@" | sort -n | awk 'NR == 1 {lo = $1} {hi = $1} END {printf "%s-%s", lo, hi}'; }
  echo "spread: first $(spread "${FIRST[@]}"), second $(spread "${SECOND[@]}"), empty $(spread "${EMPTYS[@]}"), with the imports $(spread "${FLOORS[@]}") ms"
  mcs=$(median "${CSECOND[@]}") mce=$(median "${CEMPTY[@]}") mci=$(median "${CFLOOR[@]}")
  awk -v s="$mcs" -v e="$mce" -v i="$mci" \
    'BEGIN {printf "processor time, medians: second start %s ms, empty program %s ms, with the imports %s ms; second / empty %.2f, / with the imports %.2f\n", s, e, i, s / e, s / i}'
  echo "processor time spread: second $(spread "${CSECOND[@]}"), empty $(spread "${CEMPTY[@]}"), with the imports $(spread "${CFLOOR[@]}") ms"
  if [ -n "$BEFORE" ]; then
    bmf=$(median "${BFIRST[@]}") bms=$(median "${BSECOND[@]}")
    bsp=$(spread "${BSECOND[@]}")
    bratio=$(awk -v s="$bms" -v e="$me" -v i="$mi" 'BEGIN {printf "%.2f, / empty program with the imports %.2f", s / e, s / i}')
    echo "earlier build: median first $bmf ms, second $bms ms, spread $bsp ms; its second start / empty program $bratio"
    echo "earlier build, second start processor time: median $(median "${CBSECOND[@]}") ms, spread $(spread "${CBSECOND[@]}") ms"
  fi
} | tee "$OUT/table.txt"
