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

draw_landscape "$work/one.png"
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
