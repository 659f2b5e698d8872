# Sourced by the screenshot scripts (scripts/*-shot*.sh): builds the drawing
# program named by $1 in $build, with the build's output shown so that a
# failure shows the compiler's errors, and makes $work, removed on exit.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${VELMORA_BUILD_DIR:-build/test}
cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Draws the guide's landscape photo, 1600x1200 with its noise, into $1 (PNG).
draw_landscape() {
  convert -size 1600x1200 gradient:'#3d6fc4-#f3e7c9' \
    -fill '#fff4c2' -draw 'circle 1180,330 1180,420' \
    -fill '#6b8f4e' -draw 'path "M 0,760 C 300,620 520,640 800,720 C 1060,800 1300,640 1600,690 L 1600,1200 L 0,1200 Z"' \
    -fill '#3f6b35' -draw 'path "M 0,900 C 350,800 700,860 1000,930 C 1250,990 1450,900 1600,880 L 1600,1200 L 0,1200 Z"' \
    -fill '#2b4f2a' -draw 'path "M 0,1050 C 400,980 900,1060 1600,1010 L 1600,1200 L 0,1200 Z"' \
    -attenuate 0.4 +noise Gaussian -blur 0x1.2 "$1"
}
