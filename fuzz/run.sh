#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer in build/fuzz, writes their seed corpora and runs
# every target (or the ones named) for SECONDS each, all at once. The corpora
# grow in build/fuzz/corpus/<target>; crashing inputs land in
# build/fuzz/artifacts/<target>; each run's output is build/fuzz/logs/<target>.log.
# Ends with a summary per target and fails when any target found something.
#
# Usage: fuzz/run.sh SECONDS [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."

if (($# < 1)) || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh SECONDS [TARGET...]" >&2
  exit 2
fi
seconds=$1
shift

VELMORA_EXTRA_PACKAGES="clang libclang-rt-14-dev llvm" ./scripts/install-deps.sh

out=build/fuzz
cmake -S . -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DVELMORA_FUZZ=ON -DVELMORA_BUILD_TESTS=OFF -DVELMORA_BUILD_BENCH=OFF >/dev/null
cmake --build "$out" --target velmora_fuzz -j "$(nproc)"

rm -rf "$out/seeds"
"$out/fuzz/make_fuzz_seeds" "$out/seeds"

targets=("$@")
if ((${#targets[@]} == 0)); then
  for program in "$out"/fuzz/*_fuzz; do targets+=("$(basename "$program")"); done
fi

# The longest input and the dictionary of each target.
options_for() {
  case $1 in
    jpeg_header_fuzz) echo "-max_len=32768 -dict=fuzz/jpeg.dict" ;;
    jpeg_decoder_fuzz) echo "-max_len=65536 -dict=fuzz/jpeg.dict" ;;
    exif_orientation_fuzz) echo "-max_len=4096 -dict=fuzz/jpeg.dict" ;;
    *) echo "-max_len=4096 -dict=fuzz/text.dict" ;;
  esac
}

mkdir -p "$out/logs"
pids=()
for target in "${targets[@]}"; do
  if [[ ! -x $out/fuzz/$target ]]; then
    echo "no fuzz target $target" >&2
    exit 2
  fi
  mkdir -p "$out/corpus/$target" "$out/artifacts/$target"
  read -r -a options <<<"$(options_for "$target")"
  # -timeout: an input that takes longer than 10 s counts as a hang.
  "$out/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 "${options[@]}" -artifact_prefix="$out/artifacts/$target/" \
    "$out/corpus/$target" "$out/seeds/$target" >"$out/logs/$target.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  wait "${pids[$i]}" || failed=1
done

printf '%-20s %14s %8s %8s  %s\n' target executions cov ft findings
for target in "${targets[@]}"; do
  log=$out/logs/$target.log
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  last=$(grep -E '^#[0-9]+' "$log" | grep -E 'cov: ' | tail -n 1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  findings=$(find "$out/artifacts/$target" -type f | wc -l)
  printf '%-20s %14s %8s %8s  %s\n' "$target" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$findings"
  if ((findings > 0)); then
    failed=1
    find "$out/artifacts/$target" -type f | sed 's/^/    /'
  fi
done
exit "$failed"
