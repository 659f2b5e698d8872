# Sourced by the screenshot scripts (scripts/*-shot*.sh): builds the drawing
# program named by $1 in $build, with the build's output shown so that a
# failure shows the compiler's errors, and makes $work, removed on exit.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
build=${VELMORA_BUILD_DIR:-build/test}
cmake -S . -B "$build" -G Ninja
cmake --build "$build" --target "$1"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
