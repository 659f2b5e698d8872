#!/usr/bin/env bash
# Renders docs/images/pair-overview.png (the overview of all pairs) and
# docs/images/difference-view.png (the comparison window's difference view),
# drawn on a virtual X display. Needs the packages xvfb and imagemagick
# (VELMORA_EXTRA_PACKAGES="xvfb imagemagick" scripts/install-deps.sh).
set -euo pipefail
source "$(dirname "$0")/shot-common.sh" overview_shot
pics="$work/写真"
backup="$work/バックアップ"
mkdir -p "$pics" "$backup"

# Five pictures, each kept twice: in the photo folder and a backup copy at
# another quality; one backup cut short (damaged), one a smaller re-save.
for i in 1 2 3 4 5; do
  convert -seed "$i" -size 1200x900 plasma:"$(sed -n "${i}p" <<'COLOURS'
steelblue-wheat
seagreen-khaki
indianred-lightyellow
slateblue-lavender
darkorange-lightcyan
COLOURS
)" -blur 0x2 "$work/$i.png"
  convert "$work/$i.png" -quality 92 "$pics/IMG_10$i.jpg"
  convert "$work/$i.png" -quality 75 "$backup/IMG_10$i.jpg"
done
convert "$work/4.png" -resize 800x600 -quality 85 "$backup/IMG_104.jpg"
size=$(stat -c %s "$backup/IMG_105.jpg")
head -c $((size * 2 / 3)) "$backup/IMG_105.jpg" > "$work/cut.jpg"
mv "$work/cut.jpg" "$backup/IMG_105.jpg"

# A pair for the difference view: the copy has a mark the original lacks.
convert "$work/2.png" -quality 92 "$pics/IMG_200.jpg"
convert "$work/2.png" -fill '#fffbe0' -draw 'circle 840,300 840,370' -quality 92 \
  "$pics/IMG_200 (2).jpg"

records=()
for i in 1 2 3 4 5; do records+=("$pics/IMG_10$i.jpg,$backup/IMG_10$i.jpg"); done
records[2]=";${records[2]}"
records+=("$pics/IMG_200.jpg,\"$pics/IMG_200 (2).jpg\"")

mkdir -p docs/images
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x640x24" \
  "$build/bin/overview_shot" overview docs/images/pair-overview.png 960 560 "${records[@]}"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x640x24" \
  "$build/bin/overview_shot" difference docs/images/difference-view.png 960 560 \
  "$pics/IMG_200.jpg,\"$pics/IMG_200 (2).jpg\""
echo "wrote docs/images/pair-overview.png and docs/images/difference-view.png"
