#!/usr/bin/env bash
# Draws the demo edition's skin images with ImageMagick. The PNGs are committed; run this
# again only to change them.
set -euo pipefail
cd "$(dirname "$0")/edition"
IM="/usr/bin/convert -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
# Launcher background: a rounded panel with a soft translucent rim.
$IM -size 720x460 xc:none \
  -fill 'rgba(10,20,40,0.55)' -draw 'roundrectangle 0,0 719,459 28,28' \
  -fill '#16324f' -draw 'roundrectangle 8,8 711,451 22,22' \
  -fill '#1e6fd9' -draw 'rectangle 8,60 711,64' \
  -fill white -pointsize 22 -draw "text 24,42 'Demo Edition'" \
  png32:main1.png
$IM -size 96x96 xc:none -fill '#f2b705' -draw 'circle 48,48 48,6' \
  -fill '#16324f' -draw 'polygon 36,28 36,68 70,48' png32:launcher_logo.png
# The game window's logo sits in its 32-pixel caption: drawn on the caption's colour.
$IM -size 24x24 xc:'#1d4268' -fill '#f2b705' -draw 'circle 12,12 12,2' \
  -fill '#16324f' -draw 'polygon 9,7 9,17 18,12' png32:logo.png
# Buttons: 1 opens a page, 2 minimises, 3 closes (normal and pressed).
button() { # n colour label
  $IM -size 96x34 xc:none -fill "$2" -draw 'roundrectangle 0,0 95,33 8,8' \
    -fill white -pointsize 14 -gravity center -draw "text 0,0 '$3'" png32:"$1_n.png"
  $IM -size 96x34 xc:none -fill "$2" -draw 'roundrectangle 0,0 95,33 8,8' \
    -fill 'rgba(0,0,0,0.35)' -draw 'roundrectangle 0,0 95,33 8,8' \
    -fill white -pointsize 14 -gravity center -draw "text 1,1 '$3'" png32:"$1_d.png"
}
button 1 '#1e6fd9' 'Website'
$IM -size 28x28 xc:none -fill '#3a5a7a' -draw 'roundrectangle 0,0 27,27 6,6' \
  -fill white -draw 'rectangle 7,17 20,19' png32:2_n.png
$IM 2_n.png -fill 'rgba(0,0,0,0.35)' -draw 'roundrectangle 0,0 27,27 6,6' png32:2_d.png
$IM -size 28x28 xc:none -fill '#c0392b' -draw 'roundrectangle 0,0 27,27 6,6' \
  -stroke white -strokewidth 2 -draw 'line 8,8 19,19' -draw 'line 19,8 8,19' png32:3_n.png
$IM 3_n.png -fill 'rgba(0,0,0,0.35)' -draw 'roundrectangle 0,0 27,27 6,6' png32:3_d.png
# Update window background and the skin sheet (caption buttons, edges, progress bar).
$IM -size 480x200 xc:'#16324f' -fill '#1e6fd9' -draw 'rectangle 0,0 479,36' \
  -fill white -pointsize 16 -draw "text 14,24 'Updating'" png32:update.png
# Rows 128 to 255 hold the game window's frame and caption buttons (below).
$IM -size 256x256 xc:none \
  -fill '#3a5a7a' -draw 'rectangle 0,0 27,27' -fill '#c0392b' -draw 'rectangle 28,0 55,27' \
  -fill '#0d1b2a' -draw 'rectangle 0,32 255,47' -fill '#2ecc71' -draw 'rectangle 0,48 255,63' \
  -fill '#16324f' -draw 'rectangle 0,64 255,127' png32:style.png
# Game window frame pieces along row 128 (gamePic3 to gamePic10): top-left corner 8x32,
# top edge 1x32, top-right corner 8x32, left and right edges 4x1, bottom-left corner 4x4,
# bottom edge 1x4, bottom-right corner 4x4. The caption is a vertical gradient with a
# blue rim; the edges are blue outside and dark inside.
$IM -size 17x32 gradient:'#24507c-#102a44' \
  -fill '#1e6fd9' -draw 'rectangle 0,0 16,0' -draw 'rectangle 0,0 1,31' \
  -draw 'rectangle 15,0 16,31' png32:caption.png
$IM style.png caption.png -geometry +0+128 -composite \
  -fill '#1e6fd9' -draw 'rectangle 17,128 18,128' -draw 'rectangle 23,128 24,128' \
  -fill '#16324f' -draw 'rectangle 19,128 22,128' \
  -fill '#16324f' -draw 'rectangle 25,128 33,131' \
  -fill '#1e6fd9' -draw 'rectangle 25,128 26,131' -draw 'rectangle 25,130 33,131' \
  -draw 'rectangle 32,128 33,131' png32:style.png
rm -f caption.png
# Caption buttons (gamePic11 to gamePic16, gamePic20, gamePic21), 24x24 in three states
# (normal, down, over) stacked with a 2-pixel gap, one column each from x = 40.
button_glyph() { # column face glyph-draw-primitives
  local x=$((40 + 26 * $1)) state y face
  for state in 0 1 2; do
    y=$((128 + 26 * state))
    case $state in 0) face=$2 ;; 1) face='#0b1a2a' ;; 2) face='#3d6a96' ;; esac
    $IM style.png -fill "$face" -draw "rectangle $x,$y $((x + 23)),$((y + 23))" \
      -stroke white -strokewidth 2 -fill none -draw "translate $x,$y $3" png32:style.png
  done
}
button_glyph 0 '#2a4a6a' 'line 6,17 17,17'                                  # minimise
button_glyph 1 '#2a4a6a' 'rectangle 6,6 17,17'                              # maximise
button_glyph 2 '#2a4a6a' 'rectangle 5,9 14,18 line 9,5 18,5 line 18,5 18,14' # restore
button_glyph 3 '#c0392b' 'line 7,7 16,16 line 16,7 7,16'                    # close
button_glyph 4 '#2a4a6a' 'line 12,5 12,15 line 8,11 12,15 line 16,11 12,15 line 6,19 17,19' # tray
button_glyph 5 '#2a4a6a' 'line 6,7 17,7 line 6,12 17,12 line 6,17 17,17'     # settings
button_glyph 6 '#d35400' 'line 12,5 12,14 line 12,18 12,19'                 # news
button_glyph 7 '#b7950b' 'circle 12,12 12,5 line 12,8 12,16'                # recharge
ls -la
