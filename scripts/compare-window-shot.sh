#!/usr/bin/env bash
# Renders docs/images/compare-window.png: the comparison window on a pair of
# pictures, drawn on a virtual X display. Needs the packages xvfb and
# imagemagick (VELMORA_EXTRA_PACKAGES="xvfb imagemagick" scripts/install-deps.sh).
set -euo pipefail
source "$(dirname "$0")/shot-common.sh" compare_window_shot
pics="$work/写真"
mkdir -p "$pics"

# A duplicate pair: the same picture saved twice at different qualities, and
# a second pair of different sizes.
draw_landscape "$work/one.png"
convert "$work/one.png" -quality 95 "$pics/IMG_0412.jpg"
convert "$work/one.png" -quality 70 "$pics/IMG_0412 のコピー.jpg"
convert -seed 9 -size 1200x1600 plasma:seagreen-khaki -blur 0x2 "$work/two.png"
convert "$work/two.png" -quality 92 "$pics/IMG_0588.jpg"
convert "$work/two.png" -quality 80 "$pics/P1010588.jpg"

mkdir -p docs/images
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x640x24" \
  "$build/bin/compare_window_shot" docs/images/compare-window.png 960 560 \
  "$pics/IMG_0412.jpg,\"$pics/IMG_0412 のコピー.jpg\"" \
  ";$pics/IMG_0588.jpg,$pics/P1010588.jpg"
echo "wrote docs/images/compare-window.png"
