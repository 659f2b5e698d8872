#!/usr/bin/env bash
# Builds the benchmark programs in Release mode, makes (or reuses) the
# generated corpus, runs every measurement and prints one table of figures,
# ratios and targets. Figures that are compared are measured side by side in
# this run, since absolute times drift with the machine's load.
#
#   bench/run.sh            the full run: 484 photos with a burst window of 304
#   bench/run.sh --quick    a smaller corpus with a burst of 36, a few minutes
#   --repeat N              rounds per timed figure (best is kept; default 3, quick 1)
#   --jobs N                parallel compile jobs for the build (default: all cores)
#   --stall-only            only the stall case (a few large progressive files among
#                           2000 small ones; 500 with --quick): per stage wall time
#                           against its decode floor, the share of time with fewer than
#                           half the cores busy, peak memory, and velmora-cli end to end
#   --library N             only the library case: a tree of N photo-like pictures
#                           (photo-sized, about 170 KB, up to 50,000; small above) in
#                           YYYY/YYYY-MM-DD day folders with about 6 % copies and
#                           re-encodes (bench/.corpus/library-N); velmora-cli's cold run
#                           against the parallel djpeg -scale 1/8 floor at all cores and
#                           at 2, its warm run, a warm run after 1 % of the files were
#                           re-encoded, peak memory, the store's size, every list against
#                           a --no-cache run, and the window's folder command, attribute
#                           command and comparison run against the engines alone.
#                           Run it under taskset to choose the cores.
#
# The corpus lives in bench/.corpus/ and is made again only when its recipe
# changes. The table is also written to build/bench-release/results.md, the
# build's output to build/bench-release/build.log; a failed build prints the
# compiler's errors and stops the run.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=full
stall_only=no
library=""
repeat=""
jobs=$(nproc)
while (($# > 0)); do
  case "$1" in
    --quick) mode=quick ;;
    --full) mode=full ;;
    --stall-only) stall_only=yes ;;
    --library) library="$2"; shift ;;
    --repeat) repeat="$2"; shift ;;
    --jobs) jobs="$2"; shift ;;
    *) echo "usage: bench/run.sh [--quick|--full] [--stall-only] [--library N] [--repeat N] [--jobs N]" >&2; exit 2 ;;
  esac
  shift
done
if [[ -z "$repeat" ]]; then
  if [[ $mode == quick ]]; then repeat=1; else repeat=3; fi
fi

./scripts/install-deps.sh
build=build/bench-release
programs=(velmora-bench-corpus velmora-bench-attributes velmora-bench-compare
          velmora-bench-cache velmora-bench-window velmora-bench-list velmora-bench-library
          velmora-bench-scaled
          velmora-cli)
build_log="$build/build.log"
mkdir -p "$build"
: >"$build_log"

# Runs one build step with its output in the build log. On a failure it shows
# the log from the first failed command on (the compiler's errors), or all of
# it when no command failed (a configure error), and stops the run.
build_step() {
  if ! "$@" >>"$build_log" 2>&1; then
    echo "build failed: $*" >&2
    if grep -q '^FAILED: ' "$build_log"; then
      sed -n '/^FAILED: /,$p' "$build_log" >&2
    else
      cat "$build_log" >&2
    fi
    exit 1
  fi
}

echo "building in $build" >&2
build_step cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELMORA_BUILD_TESTS=OFF
build_step cmake --build "$build" --target "${programs[@]}" -j "$jobs"

bin="$build/bench"
corpus="bench/.corpus/$mode"
lists=bench/.corpus/lists
log="$build/bench.log"
rows="$build/results.tsv"
: >"$log"
: >"$rows"
export QT_QPA_PLATFORM=offscreen

# Runs one program, its rows to the table and its chatter to the log.
measure() {
  echo "running: $*" >&2
  if ! "$@" >>"$rows" 2>>"$log"; then
    echo "failed: $*" >&2
    tail -n 20 "$log" >&2
    exit 1
  fi
}

cores=$(nproc)
cpu=$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//')

if [[ -n $library ]]; then
  measure bench/library/run-library.sh "$build" "$library" "$repeat"
  work="$build/library-work"
  {
    echo "Velmora library benchmark, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
    echo "Machine: $cores cores ($cpu)"
    echo "Library: $(find "$work/photos" -name '*.jpg' | wc -l) JPEG files, $(du -sm "bench/.corpus/library-$library/photos" | cut -f1) MB," \
      "$(find "$work/photos" -mindepth 2 -type d | wc -l) day folders;" \
      "$(sed -n 's/^velmora bench corpus [0-9]*: library: [0-9]* pictures, //p' "bench/.corpus/library-$library/recipe.txt")"
    echo "Cold run: a fresh store with the files in the page cache; best of $repeat warm round(s)"
    echo
    echo "| area | measurement | figure | target | |"
    echo "|---|---|---|---|---|"
    awk -F'\t' '{ printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5 }' "$rows"
  } | tee "$build/results.md"
  if grep -q $'\tMISSED$' "$rows"; then
    echo
    echo "Some targets were missed (see MISSED above)."
  fi
  exit 0
fi

stall="bench/.corpus/stall-$mode"
measure "$bin/velmora-bench-corpus" --stall "$stall" $([[ $mode == quick ]] && echo --quick)
if [[ $stall_only == no ]]; then
  measure "$bin/velmora-bench-corpus" --out "$corpus" $([[ $mode == quick ]] && echo --quick)
  measure "$bin/velmora-bench-corpus" --scale-lists "$lists" --entries 1000000
  files=$(find "$corpus/photos" -maxdepth 1 -name '*.jpg' | wc -l)
  size=$(du -sm "$corpus/photos" | cut -f1)

  measure "$bin/velmora-bench-attributes" --corpus "$corpus" --repeat "$repeat"
  measure "$bin/velmora-bench-compare" --corpus "$corpus"
  measure "$bin/velmora-bench-cache" --corpus "$corpus" --repeat "$repeat"
  measure "$bin/velmora-bench-window" --corpus "$corpus" --repeat "$repeat"
  measure "$bin/velmora-bench-list" --stage open --list "$lists/scale-attributed.txt"
  measure "$bin/velmora-bench-list" --stage walk --list "$lists/scale-walk.txt"
  measure "$bin/velmora-bench-list" --stage scan --files 50000
  measure "$bin/velmora-bench-list" --stage tree --files 100000 --folders 2000 --repeat "$repeat"
  # Copies at other sizes and turned copies (FindScaledCopies): the labelled
  # corpus, made once, precision and recall by kind, and the option's cost.
  # The name changes with the corpus recipe, so that an older corpus is not reused.
  scaled=bench/.corpus/scaled-2
  [[ -f $scaled/labels.tsv ]] || measure "$bin/velmora-bench-scaled" --out "$scaled"
  measure "$bin/velmora-bench-scaled" --corpus "$scaled" --cli "$build/bin/velmora-cli" --repeat "$repeat"
  measure "$bin/velmora-bench-scaled" --cost "$corpus/photos" --cli "$build/bin/velmora-cli" --repeat "$repeat"
  measure "$bin/velmora-bench-scaled" --keys 100000 --repeat "$repeat"
else
  files=$(find "$stall/photos" -maxdepth 1 -name '*.jpg' | wc -l)
  size=$(du -sm "$stall/photos" | cut -f1)
fi
# Without a settings file beside it, velmora-cli runs at the default settings.
measure "$bin/velmora-bench-attributes" --stall "$stall" --repeat "$repeat"
measure "$bin/velmora-bench-compare" --stall "$stall" --cli "$build/bin/velmora-cli" --repeat "$repeat"

{
  echo "Velmora benchmarks, $mode run, $(date -u '+%Y-%m-%d %H:%M UTC'), commit $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
  echo "Machine: $cores cores ($cpu)"
  echo "Corpus: $files JPEG files, $size MB; best of $repeat round(s) per timed figure"
  echo
  echo "| area | measurement | figure | target | |"
  echo "|---|---|---|---|---|"
  awk -F'\t' '{ printf "| %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5 }' "$rows"
} | tee "$build/results.md"

if grep -q $'\tMISSED$' "$rows"; then
  echo
  echo "Some targets were missed (see MISSED above)."
fi
