#!/usr/bin/env bash
# Draws the demo edition's skin images with ImageMagick. The PNGs are committed; run this
# again only to change them.
set -euo pipefail
cd "$(dirname "$0")/edition"
# No time chunks, so that drawing again gives the same bytes.
IM="/usr/bin/convert -font /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf -define png:exclude-chunks=date,time"
# Launcher background: a rounded panel with a soft translucent rim.
$IM -size 720x460 xc:none \
  -fill 'rgba(10,20,40,0.55)' -draw 'roundrectangle 0,0 719,459 28,28' \
  -fill '#16324f' -draw 'roundrectangle 8,8 711,451 22,22' \
  -fill '#1e6fd9' -draw 'rectangle 8,60 711,64' \
  -fill white -pointsize 22 -draw "text 24,42 'Demo Edition'" \
  png32:main1.png
# Launcher window logo (logoImg), drawn with its alpha over the background.
$IM -size 96x96 xc:none -fill '#f2b705' -draw 'circle 48,48 48,6' \
  -fill '#16324f' -draw 'polygon 36,28 36,68 70,48' png32:launcher_logo.png
# Game window logo: a plain bitmap control shows no alpha (transparent pixels come out
# white), so it is opaque, on the caption's own colour, beside the title (logx, logy).
$IM -size 24x24 xc:'#16324f' -fill '#f2b705' -draw 'circle 12,12 12,2' \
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
# Update window background. Its colour key makes pure white (255, 255, 255) see-through,
# so its light texts are a shade off white; so is the cross of its own close button
# (5, [gamePic19] count), drawn opaque on the title bar's colour.
LIGHT='#f4f4f4'
$IM -size 480x200 xc:'#16324f' -fill '#1e6fd9' -draw 'rectangle 0,0 479,36' \
  -fill "$LIGHT" -pointsize 16 -draw "text 14,24 'Updating'" png32:update.png
$IM -size 28x28 xc:'#1e6fd9' -fill '#c0392b' -draw 'roundrectangle 0,0 27,27 6,6' \
  -stroke "$LIGHT" -strokewidth 2 -draw 'line 8,8 19,19' -draw 'line 19,8 8,19' png32:5_n.png
$IM -size 28x28 xc:'#1e6fd9' -fill '#922b21' -draw 'roundrectangle 0,0 27,27 6,6' \
  -stroke "$LIGHT" -strokewidth 2 -draw 'line 9,9 20,20' -draw 'line 20,9 9,20' png32:5_d.png

# The skin sheet of the update and game windows; cg.txt's [gamePicN] sections name its
# rectangles (docs/editions.md shows them on a picture made by docs/annotate_style.sh).
T=$(mktemp -d)
trap 'rm -rf "$T"' EXIT
# Game window frame: a 32-pixel caption, 4-pixel edges (entries 1 to 8).
$IM -size 4x32 xc:'#16324f' -fill '#0d1b2a' -draw 'rectangle 0,0 0,31' -draw 'rectangle 0,0 3,0' png32:"$T/p1.png"
$IM -size 16x32 xc:'#16324f' -fill '#0d1b2a' -draw 'rectangle 0,0 15,0' \
  -fill '#1e6fd9' -draw 'rectangle 0,30 15,31' png32:"$T/p2.png"
$IM -size 4x32 xc:'#16324f' -fill '#0d1b2a' -draw 'rectangle 3,0 3,31' -draw 'rectangle 0,0 3,0' png32:"$T/p3.png"
$IM -size 4x16 xc:'#16324f' -fill '#0d1b2a' -draw 'rectangle 0,0 0,15' png32:"$T/p4.png"
$IM -size 4x16 xc:'#16324f' -fill '#0d1b2a' -draw 'rectangle 3,0 3,15' png32:"$T/p5.png"
$IM -size 4x4 xc:'#16324f' -fill '#0d1b2a' -draw 'rectangle 0,0 0,3' -draw 'rectangle 0,3 3,3' png32:"$T/p6.png"
$IM -size 16x4 xc:'#16324f' -fill '#0d1b2a' -draw 'rectangle 0,3 15,3' png32:"$T/p7.png"
$IM -size 4x4 xc:'#16324f' -fill '#0d1b2a' -draw 'rectangle 3,0 3,3' -draw 'rectangle 0,3 3,3' png32:"$T/p8.png"
# Progress bar tile (entry 18).
$IM -size 16x16 gradient:'#2ecc71'-'#1e8449' png32:"$T/bar.png"
# Caption buttons: normal, down and over images stacked (entries 9 to 14).
strip() { # name normal down over glyph...
  local name=$1 n=$2 d=$3 o=$4; shift 4
  for c in "$n" "$d" "$o"; do
    $IM -size 24x24 xc:none -fill "$c" -draw 'roundrectangle 0,0 23,23 5,5' \
      -stroke white -strokewidth 2 -fill none "$@" png32:"$T/$name-$c.png"
  done
  $IM "$T/$name-$n.png" "$T/$name-$d.png" "$T/$name-$o.png" -append png32:"$T/$name.png"
}
B='#2a4a6a' BD='#1a2a3a' BO='#3a6a9a'
strip web "$B" "$BD" "$BO" -draw 'circle 12,12 12,5' -draw 'line 5,12 19,12' -draw 'ellipse 12,12 3,7 0,360'
strip menu "$B" "$BD" "$BO" -draw 'line 6,7 17,7' -draw 'line 6,12 17,12' -draw 'line 6,17 17,17'
strip min "$B" "$BD" "$BO" -draw 'line 6,16 17,16'
strip max "$B" "$BD" "$BO" -draw 'rectangle 6,6 17,17'
strip restore "$B" "$BD" "$BO" -draw 'rectangle 9,5 18,14' -draw 'rectangle 5,9 14,18'
strip close '#c0392b' '#922b21' '#e74c3c' -draw 'line 7,7 16,16' -draw 'line 16,7 7,16'
$IM -size 184x80 xc:none \
  "$T/p1.png" -geometry +0+0 -composite "$T/p2.png" -geometry +4+0 -composite \
  "$T/p3.png" -geometry +20+0 -composite "$T/p4.png" -geometry +0+36 -composite \
  "$T/p5.png" -geometry +8+36 -composite "$T/p6.png" -geometry +0+56 -composite \
  "$T/p7.png" -geometry +4+56 -composite "$T/p8.png" -geometry +20+56 -composite \
  "$T/bar.png" -geometry +0+64 -composite \
  "$T/web.png" -geometry +32+0 -composite "$T/menu.png" -geometry +56+0 -composite \
  "$T/min.png" -geometry +80+0 -composite "$T/max.png" -geometry +104+0 -composite \
  "$T/restore.png" -geometry +128+0 -composite "$T/close.png" -geometry +152+0 -composite \
  png32:style.png
ls -la
