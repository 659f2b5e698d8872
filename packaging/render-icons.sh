#!/usr/bin/env bash
# Renders the PNG sizes of the program's icon from its SVG into icons/hicolor/.
# The PNGs are committed, so a build needs no SVG renderer; run this after a
# change to the SVG (needs rsvg-convert, Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")/icons"
name=org.velmora.Velmora
for size in 16 24 32 48 64 128 256; do
  mkdir -p "hicolor/${size}x${size}/apps"
  rsvg-convert -w "$size" -h "$size" "$name.svg" -o "hicolor/${size}x${size}/apps/$name.png"
done
