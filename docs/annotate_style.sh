#!/usr/bin/env bash
# Draws an edition's style.png enlarged, with the rectangle of every picture entry that is
# cut from it outlined and numbered, for docs/editions.md. Entries 17 and 19 are positions
# in the update window, not rectangles of the sheet, so they are left out; a game button's
# entry shows its three stacked images (n normal, d down, o over).
#
#   bash docs/annotate_style.sh [EDITION-FOLDER] [OUT.png]   (default: the demo edition)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
EDITION=${1:-$ROOT/demo/edition}
OUT=${2:-$ROOT/docs/style-demo.png}
SCALE=6
IM="/usr/bin/convert -define png:exclude-chunks=date,time"
FONT=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

# One line per entry cut from the sheet: number x y width height images (1, or 3 for a
# game button's stack) interval. Section and key names ignore case, as the launcher's do.
entries() {
  tr -d '\r' <"$EDITION/cg.txt" | awk -F= '
    function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
    /^[ \t]*[;#]/ { next }
    /^[ \t]*\[/ { sec = tolower(trim($0)); gsub(/[\[\]]/, "", sec); next }
    NF >= 2 {
      key = tolower(trim($1)); val = trim(substr($0, index($0, "=") + 1)) + 0
      if (sec == "global" && key == "piccount") count = val
      if (sec ~ /^gamepic[0-9]+$/) { n = substr(sec, 8) + 0; pic[n, key] = val; seen[n] = 1 }
      if (sec ~ /^gamebutton[0-9]+$/ && key == "image") button[val] = 1
    }
    END {
      for (n = 1; n <= count; n++) {
        if (!seen[n] || n == 17 || n == 19) continue
        print n, pic[n, "x"] + 0, pic[n, "y"] + 0, pic[n, "width"] + 0, pic[n, "height"] + 0,
              (n in button) ? 3 : 1, pic[n, "interval"] + 0
      }
    }'
}

read -r W H < <(identify -format '%w %h\n' "$EDITION/style.png")
draw=()
while read -r n x y w h images interval; do
  for ((i = 0; i < images; i++)); do
    top=$((y + i * (h + interval)))
    label=$n
    if ((images == 3)); then label="$n $(cut -c$((i + 1)) <<<"ndo")"; fi
    draw+=(-stroke '#ffd400' -strokewidth 2 -fill none
           -draw "rectangle $((x * SCALE)),$((top * SCALE)) $(((x + w) * SCALE - 1)),$(((top + h) * SCALE - 1))"
           -stroke none -fill black -undercolor '#ffd400'
           -draw "text $((x * SCALE + 2)),$((top * SCALE + 13)) '$label'")
  done
done < <(entries)

LEGEND="style.png (${W} x ${H}) shown ${SCALE} times larger, with the picture entries cut from it. \
A game button's entry holds three images: n normal, d down, o over."
$IM \( -size $((W * SCALE))x$((H * SCALE)) pattern:checkerboard \) \
  \( "$EDITION/style.png" -filter point -resize $((SCALE * 100))% \) -composite \
  -font "$FONT" -pointsize 12 "${draw[@]}" \
  -undercolor none -background white -gravity center \
  \( -size $((W * SCALE))x -font "$FONT" -pointsize 13 caption:"$LEGEND" \) -append \
  -depth 8 png:"$OUT"
echo "$OUT"
