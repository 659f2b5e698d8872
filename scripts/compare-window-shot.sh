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
convert -size 1600x1200 gradient:'#3d6fc4-#f3e7c9' \
  -fill '#fff4c2' -draw 'circle 1180,330 1180,420' \
  -fill '#6b8f4e' -draw 'path "M 0,760 C 300,620 520,640 800,720 C 1060,800 1300,640 1600,690 L 1600,1200 L 0,1200 Z"' \
  -fill '#3f6b35' -draw 'path "M 0,900 C 350,800 700,860 1000,930 C 1250,990 1450,900 1600,880 L 1600,1200 L 0,1200 Z"' \
  -fill '#2b4f2a' -draw 'path "M 0,1050 C 400,980 900,1060 1600,1010 L 1600,1200 L 0,1200 Z"' \
  -attenuate 0.4 +noise Gaussian -blur 0x1.2 "$work/one.png"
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
