#!/usr/bin/env bash
# Renders docs/images/run-progress.png: the main window during a long
# attribute command, its status bar showing the progress bar, the time left
# and the stop button, drawn on a virtual X display. Needs the packages xvfb
# and imagemagick (VELMORA_EXTRA_PACKAGES="xvfb imagemagick" scripts/install-deps.sh).
set -euo pipefail
source "$(dirname "$0")/shot-common.sh" run_progress_shot
pics="$work/写真"
mkdir -p "$pics"
# Large photos take a while each, so the run lasts; two decoding threads.
for i in 1 2 3 4 5; do
  convert -seed "$i" -size 4000x3000 plasma:steelblue-wheat -quality 90 "$pics/IMG_04$i.jpg"
done
printf '[Setting]\nThreads=2\n' >"$work/velmora.ini"

mkdir -p docs/images
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 800x500x24" \
  "$build/bin/run_progress_shot" docs/images/run-progress.png "$work/velmora" "$pics"/IMG_*.jpg
echo "wrote docs/images/run-progress.png"
