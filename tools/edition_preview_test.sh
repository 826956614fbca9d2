#!/usr/bin/env bash
# The edition preview (scripts/preview_edition.sh) on the demo edition, on the demo with
# the stand-alone Flash window on, and on an edition with an error: each gives its exit
# status, exactly its windows' PNG files, each the window's size and not blank, and no
# start reaches an address of the edition itself.
#   edition_preview_test.sh SOURCE_DIR BUILD_ROOT
# BUILD_ROOT holds native/ (pack_edition, make_swf) and win64/. Needs the Wine
# environment that scripts/wine-run.sh gives a test.
set -euo pipefail
SRC=$(cd "${1:?source directory}" && pwd)
BUILD_ROOT=$(cd "${2:?build root}" && pwd)
T=$(mktemp -d /tmp/edition-preview-test.XXXXXX)
trap 'rm -rf "$T"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
size() { /usr/bin/convert "$1" -format '%wx%h' info:; }

# Editions: the demo as it is, with BoPlaySwf on and a launcher movie, without main1.png.
cp -r "$SRC/demo/edition" "$T/demo"
cp -r "$SRC/demo/edition" "$T/flash"
sed -i 's/^title=.*/&\nBoPlaySwf=1\nloginWidth=640\nloginHeight=400/' "$T/flash/cg.txt"
"$BUILD_ROOT/native/tools/make_swf" --width 640 --height 400 --out "$T/flash/launcher.swf"
cp -r "$SRC/demo/edition" "$T/broken"
rm "$T/broken/main1.png"

UPDATE=$(size "$SRC/demo/edition/update.png")
WINDOWS="launcher=$(size "$SRC/demo/edition/main1.png")"
for stage in 1-start 2-page 3-download 4-ready retry; do WINDOWS+=" update-$stage=$UPDATE"; done
WINDOWS+=" game-maximised=1280x800 game-restored=800x600"
# edition | exit status | windows expected (name=size), none other
CASES=(
  "demo|0|$WINDOWS"
  "flash|0|$WINDOWS flash=640x400"
  "broken|2|"
)

for case in "${CASES[@]}"; do
  IFS='|' read -r edition expected shots <<<"$case"
  out=$T/out-$edition
  status=0
  LAUNCHER_BUILD_DIR=$BUILD_ROOT bash "$SRC/scripts/preview_edition.sh" --no-build \
    "$T/$edition" "$out" >"$T/$edition.txt" 2>&1 || status=$?
  echo "--- $edition: status $status"
  cat "$T/$edition.txt"
  [ "$status" = "$expected" ] || fail "$edition: status $status, expected $expected"
  made=$(find "$out" -maxdepth 1 -name '*.png' -printf '%f\n' | sed 's/\.png$//' | sort | tr '\n' ' ')
  wanted=$(for s in $shots; do echo "${s%%=*}"; done | sort | tr '\n' ' ')
  [ "$made" = "$wanted" ] || fail "$edition: made [$made], expected [$wanted]"
  for s in $shots; do
    png=$out/${s%%=*}.png
    [ -f "$png" ] || continue
    [ "$(size "$png")" = "${s#*=}" ] || fail "$png: $(size "$png"), expected ${s#*=}"
    # A window drawn in full has text, edges and images: many colours, never one or two.
    colours=$(/usr/bin/convert "$png" -format '%k' info:)
    [ "$colours" -ge 32 ] || fail "$png: only $colours colours"
  done
  # The demo's addresses are 127.0.0.1:8080, where nothing listens: no start may go there.
  if grep -hE '^navigate http|request [0-9]+ sent:|download [0-9]+ queued:' "$out"/logs/*.log 2>/dev/null |
    grep -F '127.0.0.1:8080'; then
    fail "$edition: a start went to an address of the edition"
  fi
done
grep -q 'error: .*main1.png' "$T/broken.txt" || fail "broken: the check's report does not name main1.png"

[ "$failures" = 0 ] && echo "edition preview: all cases passed"
exit $((failures > 0))
