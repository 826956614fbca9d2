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
  -fill '#16324f' -draw 'polygon 36,28 36,68 70,48' png32:logo.png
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
$IM -size 256x128 xc:none \
  -fill '#3a5a7a' -draw 'rectangle 0,0 27,27' -fill '#c0392b' -draw 'rectangle 28,0 55,27' \
  -fill '#0d1b2a' -draw 'rectangle 0,32 255,47' -fill '#2ecc71' -draw 'rectangle 0,48 255,63' \
  -fill '#16324f' -draw 'rectangle 0,64 255,127' png32:style.png
ls -la
