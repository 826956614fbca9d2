#!/usr/bin/env bash
# One start's times from the launcher's own log, whose clock starts with the process (its
# globals; Wine's creation of the process before that is not on it):
#   launcher_log_times.sh LAUNCHER_LOG
# prints "<window> <last> <click> <page> <address>" in milliseconds:
#   window   process start to the game window (the game window's movie loaded, or on the
#            web route the player page's bridge open), the wait for the player's click left out
#   last     process start to the last resource answered (fetched or from the cache), the
#            same wait left out
#   click    the wait for the click: from the launcher window's page shown to the game
#            address taken (0 when the start went straight to the update window). A person
#            clicks when it suits them; a test script takes a screenshot first
#   page     the launcher window's page shown (- when there was none)
#   address  the game address taken by the update window
# Fails when the log lacks the game window or a resource.
set -euo pipefail
LOG=${1:?launcher log}
first_ms() { { grep -m1 -E -- "$1" "$LOG" || true; } | awk '{print $1}'; }
last_ms() { { grep -E -- "$1" "$LOG" || true; } | tail -n 1 | awk '{print $1}'; }
page=$(first_ms 'launcher window: page shown')
address=$(first_ms 'update window: game address')
window=$(first_ms 'game window: movie |web player: bridge [0-9]+ open')
last=$(last_ms 'get file from remote .*[\\/]res[\\/]|answered file res/')
[ -n "$address" ] && [ -n "$window" ] && [ -n "$last" ] ||
  { echo "no game window or resource in $LOG" >&2; exit 1; }
click=0
[ -n "$page" ] && click=$((address - page))
echo "$((window - click)) $((last - click)) $click ${page:--} $address"
