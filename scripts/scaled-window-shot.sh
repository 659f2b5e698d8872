#!/usr/bin/env bash
# Renders docs/images/scaled-window.png: the comparison window with
# FindScaledCopies on, on a photo and its smaller copy stored turned a quarter
# turn back with the Exif orientation that shows it upright, drawn on a
# virtual X display. Needs the packages xvfb and imagemagick
# (VELMORA_EXTRA_PACKAGES="xvfb imagemagick" scripts/install-deps.sh).
set -euo pipefail
source "$(dirname "$0")/shot-common.sh" compare_window_shot
pics="$work/写真"
mkdir -p "$pics"

convert -size 1600x1200 gradient:'#3d6fc4-#f3e7c9' \
  -fill '#fff4c2' -draw 'circle 1180,330 1180,420' \
  -fill '#6b8f4e' -draw 'path "M 0,760 C 300,620 520,640 800,720 C 1060,800 1300,640 1600,690 L 1600,1200 L 0,1200 Z"' \
  -fill '#3f6b35' -draw 'path "M 0,900 C 350,800 700,860 1000,930 C 1250,990 1450,900 1600,880 L 1600,1200 L 0,1200 Z"' \
  -fill '#2b4f2a' -draw 'path "M 0,1050 C 400,980 900,1060 1600,1010 L 1600,1200 L 0,1200 Z"' \
  -attenuate 0.4 +noise Gaussian -blur 0x1.2 "$work/one.png"
convert "$work/one.png" -strip -quality 95 "$pics/IMG_0412.jpg"
# The copy: 800 x 600, its pixels turned back a quarter turn (600 x 800), and
# an Exif segment whose orientation 6 turns it clockwise to show upright.
convert "$work/one.png" -strip -resize 800x600 -rotate -90 -quality 85 "$work/turned.jpg"
{
  head -c 2 "$work/turned.jpg"
  printf '\xff\xe1\x00\x22Exif\x00\x00II*\x00\x08\x00\x00\x00\x01\x00\x12\x01\x03\x00\x01\x00\x00\x00\x06\x00\x00\x00\x00\x00\x00\x00'
  tail -c +3 "$work/turned.jpg"
} >"$pics/LINE_0412.jpg"

mkdir -p docs/images
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x640x24" \
  "$build/bin/compare_window_shot" --scaled docs/images/scaled-window.png 960 560 \
  "$pics/IMG_0412.jpg,$pics/LINE_0412.jpg"
echo "wrote docs/images/scaled-window.png"
