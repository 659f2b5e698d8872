#!/usr/bin/env bash
# The library case of bench/run.sh --library N: velmora-cli over a photo
# library tree of N pictures (made once into bench/.corpus/library-N), side
# by side with the parallel djpeg -scale 1/8 decode floor over the same
# files: the cold run (a fresh store), the warm run, the warm run after 1 %
# of the files were re-encoded (each of REPEAT from the store the warm runs
# left), each run's peak memory, the store's size, and
# the window's three commands over the tree. Every run's delete list and
# sorted list must equal those of a --no-cache run over the same files.
# Prints the figure rows (area, measurement, figure, target, verdict) on
# standard output, its progress on standard error.
#
#   bench/library/run-library.sh BUILD N REPEAT
set -euo pipefail
build="$1"
count="$2"
repeat="$3"
bin="$build/bench"
cli="$build/bin/velmora-cli"
library="bench/.corpus/library-$count"
work="$(realpath -m "$build/library-work")"
photos="$work/photos"

"$bin/velmora-bench-corpus" --library "$library" --files "$count" >&2

# A tree of hard links to the cached one: the 1 % change renames fresh files
# over its links and leaves the cache as it is.
rm -rf "$work"
mkdir -p "$work"
cp -al "$library/photos" "$photos"

row() { printf '%s\t%s\t%s\t%s\t%s\n' "library" "$1" "$2" "${3:-}" "${4:-}"; }
verdict() { if awk "BEGIN { exit !($1) }"; then echo ok; else echo MISSED; fi; }
fixed() { awk -v d="${2:-2}" "BEGIN { printf \"%.*f\", d, ($1) }"; }
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'; }
mb() { awk -v k="$1" 'BEGIN { printf "%.0f MB", k / 1024 }'; }

# The CPUs this process may use, one number a line.
allowed_cpus() {
  local list range
  list=$(awk '/^Cpus_allowed_list/ { print $2 }' /proc/self/status)
  for range in ${list//,/ }; do
    if [[ $range == *-* ]]; then seq "${range%-*}" "${range#*-}"; else echo "$range"; fi
  done
}
mapfile -t cpus < <(allowed_cpus)
cores=${#cpus[@]}
two="${cpus[0]},${cpus[1]:-${cpus[0]}}"

# Runs velmora-cli over the tree: `cli_run NAME CPUS STORE` with STORE a file
# or "none" for --no-cache. Leaves NAME.out, NAME.sorted, and the wall time
# in seconds and the peak resident memory in KB in $seconds and $peak.
cli_run() {
  local name="$1" cpus="$2" store="$3" cache_option
  if [[ $store == none ]]; then cache_option=(--no-cache); else cache_option=(--cache "$store"); fi
  echo "library: velmora-cli, $name" >&2
  local start
  start=$(now)
  taskset -c "$cpus" /usr/bin/time -f %M -o "$work/$name.peak" "$cli" -r --threads 0 \
    "${cache_option[@]}" -o "$work/$name.out" --sorted-list "$work/$name.sorted" "$photos" \
    2>>"$work/cli.log"
  seconds=$(elapsed "$start")
  peak=$(tail -n 1 "$work/$name.peak")
}

# Whether run NAME gave the lists of the --no-cache run REFERENCE, byte for byte.
identical() {
  cmp -s "$work/$1.out" "$work/$2.out" && cmp -s "$work/$1.sorted" "$work/$2.sorted"
}
check_identical() {
  if identical "$1" "$2"; then
    row "$3: delete list and sorted list against --no-cache" "identical" "identical" ok
  else
    row "$3: delete list and sorted list against --no-cache" "DIFFERENT" "identical" MISSED
  fi
}

# djpeg -scale 1/8 over every file, one process a file, CPUS' count at a time.
floor_run() {
  local cpus="$1" parallel start
  parallel=$(tr ',' '\n' <<<"$cpus" | sort -u | wc -l)
  echo "library: djpeg -scale 1/8 floor, $parallel at a time" >&2
  start=$(now)
  find "$photos" -name '*.jpg' -print0 |
    taskset -c "$cpus" xargs -0 -n 1 -P "$parallel" djpeg -scale 1/8 -outfile /dev/null
  seconds=$(elapsed "$start")
}

# The same decodes in process, one thread per CPU of CPUS.
decode_floor() {
  echo "library: 1/8 decodes in process on $1" >&2
  seconds=$(taskset -c "$1" "$bin/velmora-bench-library" --tree "$photos" --decode-floor)
}

# Pairs of the sorted list that share a size and whose signatures lie within
# SameColor x SameWindow (80 at the default settings): about the pairs the
# comparison run judges and the store keeps.
pairs_in_reach() {
  tail -n +2 "$1" | cut -d'?' -f1 | awk -F'[:x]' '{ print $1 "x" $2, $3 + 0 }' |
    sort -k1,1 -k2,2n | awk '
      $1 != size { size = $1; n = 0 }
      { at[n++] = $2; for (i = n - 2; i >= 0 && $2 - at[i] <= 80; --i) ++pairs }
      END { print pairs + 0 }'
}

store_kb() { du -k --apparent-size -c "$1" "$1-wal" 2>/dev/null | tail -n 1 | cut -f1; }

all=$(IFS=,; echo "${cpus[*]}")
files=$(find "$photos" -name '*.jpg' | wc -l)
if ((count <= 30000)); then memory_target=200; else memory_target=1024; fi
memory_rows() {  # NAME PEAK_KB
  row "$1, peak resident memory" "$(mb "$2")" "<= $memory_target MB" \
    "$(verdict "$2 / 1024 <= $memory_target")"
}

# All cores: the --no-cache reference, cold, the floor, warm.
cli_run reference "$all" none
reference=$seconds
row "velmora-cli --no-cache, $cores cores" "$seconds s"
memory_rows "velmora-cli --no-cache, $cores cores" "$peak"

pairs=$(pairs_in_reach "$work/reference.sorted")
row "pairs of one size with signatures within 80 (judged by the run)" \
  "$pairs, $(fixed "$pairs / $files" 1) per file"
store="$work/store.sqlite3"
cli_run cold "$all" "$store"
cold=$seconds
cold_peak=$peak
check_identical cold reference "cold run"
floor_run "$all"
floor=$seconds
row "cold run (fresh store), $cores cores" "$cold s"
row "djpeg -scale 1/8, $cores at a time (decode floor)" "$floor s"
row "cold run / decode floor, $cores cores" "$(fixed "$cold / $floor")" "<= 1.10" \
  "$(verdict "$cold / $floor <= 1.10")"
decode_floor "$all"
row "1/8 decodes in process, $cores threads (decode floor without process starts)" "$seconds s"
row "cold run / in-process decode floor, $cores cores" "$(fixed "$cold / $seconds")"
row "cold run / --no-cache run, $cores cores" "$(fixed "$cold / $reference")"
memory_rows "cold run, $cores cores" "$cold_peak"

warm=1e300
warm_peak=0
for ((round = 0; round < repeat; ++round)); do
  cli_run warm "$all" "$store"
  warm=$(awk -v a="$warm" -v b="$seconds" 'BEGIN { print (b < a ? b : a) }')
  ((peak > warm_peak)) && warm_peak=$peak
  identical warm reference || warm_differs=yes
done
if [[ -z ${warm_differs:-} ]]; then
  row "warm runs 1 to $repeat: delete list and sorted list against --no-cache" "identical" \
    "identical" ok
else
  row "warm runs 1 to $repeat: delete list and sorted list against --no-cache" "DIFFERENT" \
    "identical" MISSED
fi
row "warm run, $cores cores (best of $repeat)" "$warm s"
# The ratio's target is set at 30,000 photo-sized files; the small pictures
# of a larger library make a cold run of another kind.
if ((count <= 50000)); then
  row "cold / warm, $cores cores" "$(fixed "$cold / $warm" 1) x" ">= 50 x" \
    "$(verdict "$cold / $warm >= 50")"
else
  row "cold / warm, $cores cores" "$(fixed "$cold / $warm" 1) x"
fi
if ((count >= 300000)); then
  row "warm run, $cores cores, against 2 s" "$warm s" "<= 2 s (8 cores)" "$(verdict "$warm <= 2")"
fi
memory_rows "warm run, $cores cores" "$warm_peak"
# The pairs the pixel summaries prove different: judged without a decode,
# and stored as no verdict.
read -r planned proven bound_seconds < <(taskset -c "$all" "$bin/velmora-bench-library" \
  --tree "$photos" --proven-pairs "$store")
row "pairs proven different by the pixel summaries (no decode, no stored verdict)" \
  "$proven of $planned ($(fixed "$proven * 100 / $planned" 2) %), bound over all in $bound_seconds s"
kb=$(store_kb "$store")
row "store size (with its -wal file)" "$(mb "$kb")"
row "store size per file" "$(fixed "$kb * 1024 / $files" 0) bytes" "<= 1536 bytes" \
  "$(verdict "$kb * 1024 / $files <= 1536")"

# 1 % of the files re-encoded in place, then a warm run over the old store:
# best of REPEAT, each from a copy of the store as the warm runs left it, and
# each followed by a warm run over the changed files, so that the two are
# timed minutes apart at most on a machine whose speed drifts.
before_change="$work/before-change.sqlite3"
rm -f "$before_change" "$before_change-wal"
cp "$store" "$before_change"
[[ -f "$store-wal" ]] && cp "$store-wal" "$before_change-wal"
changed=$("$bin/velmora-bench-corpus" --change "$photos" --permille 10)
cli_run changed-reference "$all" none
changed_best=1e300
changed_peak=0
after_best=1e300
for ((round = 0; round < repeat; ++round)); do
  if ((round > 0)); then
    rm -f "$store" "$store-wal" "$store-shm"
    cp "$before_change" "$store"
    [[ -f "$before_change-wal" ]] && cp "$before_change-wal" "$store-wal"
  fi
  cli_run changed "$all" "$store"
  changed_best=$(awk -v a="$changed_best" -v b="$seconds" 'BEGIN { print (b < a ? b : a) }')
  ((peak > changed_peak)) && changed_peak=$peak
  identical changed changed-reference || changed_differs=yes
  cli_run warm-after "$all" "$store"
  after_best=$(awk -v a="$after_best" -v b="$seconds" 'BEGIN { print (b < a ? b : a) }')
  identical warm-after changed-reference || changed_differs=yes
done
rm -f "$before_change" "$before_change-wal"
row "warm run after $changed files (1 %) re-encoded, $cores cores (best of $repeat)" \
  "$changed_best s"
row "(warm after the change - warm) / cold, the warm runs timed before the change" \
  "$(fixed "($changed_best - $warm) / $cold * 100" 2) %"
row "warm run right after each of those, $cores cores (best of $repeat)" "$after_best s"
row "(warm after the change - the warm run right after it) / cold" \
  "$(fixed "($changed_best - $after_best) / $cold * 100" 2) %" \
  "<= 2 %" "$(verdict "($changed_best - $after_best) / $cold <= 0.02")"
if [[ -z ${changed_differs:-} ]]; then
  row "warm runs after the change and right after it, 1 to $repeat: delete list and sorted list against --no-cache" \
    "identical" "identical" ok
else
  row "warm runs after the change and right after it, 1 to $repeat: delete list and sorted list against --no-cache" \
    "DIFFERENT" "identical" MISSED
fi
memory_rows "warm run after the change, $cores cores" "$changed_peak"
kb=$(store_kb "$store")
row "store size after the change (with its -wal file)" "$(mb "$kb")"

# Two cores: the cold run against the floor at two processes.
if ((cores > 2)); then
  rm -f "$work"/store2.sqlite3*
  cli_run cold2 "$two" "$work/store2.sqlite3"
  cold2=$seconds
  check_identical cold2 changed-reference "cold run, 2 cores"
  floor_run "$two"
  row "cold run (fresh store), 2 cores" "$cold2 s"
  row "djpeg -scale 1/8, 2 at a time (decode floor)" "$seconds s"
  row "cold run / decode floor, 2 cores" "$(fixed "$cold2 / $seconds")" "<= 1.10" \
    "$(verdict "$cold2 / $seconds <= 1.10")"
  decode_floor "$two"
  row "1/8 decodes in process, 2 threads" "$seconds s"
  row "cold run / in-process decode floor, 2 cores" "$(fixed "$cold2 / $seconds")"
  memory_rows "cold run, 2 cores" "$peak"
fi

"$bin/velmora-bench-library" --tree "$photos" --repeat "$repeat" | sed 's/^library window\t/library\twindow: /'
