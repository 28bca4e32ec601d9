#!/usr/bin/env bash
# Batch benchmark: a collection of FILES logs, VGM and VGZ files in folders (and a zip
# pack of MEMBERS VGZ files), converted with -j 1 and with every core; wall-clock seconds
# (best of five), the speed-up, the serial fraction it implies, the rate and the peak
# memory. The outputs go once to the disk beside the collection and once to memory
# (/dev/shm, where syncing a file costs nothing), which shows what the safe write costs.
#   bench/batch.sh [FILES [MEMBERS [SIZES]]]   (default 1020 0 real)
# SIZES "real": 48 KB to 775 KB, median about 60 KB, music-shaped logs, as a real
# collection of rips; "spread": 50 KB to 2 MB evenly on a log scale, dense logs.
# RGL2MID=PATH times another build of the program on the same tree. Not a test: prints
# figures.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1020}
members=${2:-0}
sizes=${3:-real}
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DREGMIDI_BENCH=ON -DREGMIDI_UI=OFF \
  -DREGMIDI_TESTS=OFF >/dev/null
cmake --build build-bench --target rgl2mid rgl_gentree >/dev/null
program=${RGL2MID:-./build-bench/rgl2mid}
export LC_ALL=C  # the summary line in English, which the check below reads
work=${BENCH_DIR:-/tmp/regmidi-batch-bench}
made="$work/made-$files-$members-$sizes"
if [ ! -f "$made" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  ./build-bench/bench/rgl_gentree "$work" "$files" "$members" "$sizes"
  touch "$made"
fi
inputs=("$work/tree")
if [ "$members" -gt 0 ]; then inputs+=("$work/pack.zip"); fi
cores=$(nproc)
bytes=$(find "${inputs[@]}" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
find "${inputs[@]}" -type f -exec cat {} + >/dev/null  # the inputs in the page cache for every run

# Wall-clock seconds of a batch into the folder $1 with $2 jobs, the best of five, each
# into a fresh folder; the last run's outputs and lines stay for the comparison.
best_of_five() {
  local out=$1 jobs=$2 best=""
  for _ in 1 2 3 4 5; do
    rm -rf "$out"
    local t0 t1
    t0=$(date +%s.%N)
    "$program" -r -j "$jobs" -o "$out" "${inputs[@]}" >"$out.out" 2>"$out.err"
    t1=$(date +%s.%N)
    best=$(awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { t = b - a; if (best == "" || t < best) best = t; printf "%.3f", best }')
  done
  echo "$best"
}

peak_mb() {
  local out=$1 jobs=$2
  rm -rf "$out"
  /usr/bin/time -f '%M' -o "$out.time" "$program" -r -j "$jobs" -o "$out" "${inputs[@]}" >/dev/null 2>&1
  awk '{ printf "%.1f", $1 / 1024 }' "$out.time"
}

places=("disk:$work/out")
if [ -d /dev/shm ]; then places+=("memory:/dev/shm/regmidi-batch-out"); fi

sizes_line=$(find "$work/tree" -type f -printf '%s\n' | sort -n |
  awk '{ s[NR] = $1 } END { printf "%.0f KB to %.0f KB, median %.0f KB", s[1] / 1024, s[NR] / 1024, s[int((NR + 1) / 2)] / 1024 }')
echo "$(find "$work/tree" -type f | grep -c .) files ($sizes_line) + $members pack members, $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB, $cores cores"
# The serial fraction f that Amdahl's law gives for a speed-up S on N cores:
# S = 1 / (f + (1 - f) / N), so f = (N / S - 1) / (N - 1).
printf '%-8s %9s %9s %8s %8s %10s %10s %11s %10s\n' outputs j1_s "j${cores}_s" speed-up serial j1_MB/s "j${cores}_MB/s" j1_peak_MB "j${cores}_peak"
for place in "${places[@]}"; do
  name=${place%%:*}
  base=${place#*:}
  one=$(best_of_five "$base-1" 1)
  all=$(best_of_five "$base-$cores" "$cores")
  # Same bytes and the same lines whatever the jobs.
  diff -r "$base-1" "$base-$cores" >/dev/null || { echo "outputs differ between -j 1 and -j $cores" >&2; exit 1; }
  cmp -s "$base-1.out" <(sed "s|$base-$cores|$base-1|g" "$base-$cores.out") ||
    { echo "standard output differs between -j 1 and -j $cores" >&2; exit 1; }
  grep -q ' 0 failed' "$base-1.err" || { echo "failures: $(tail -n 1 "$base-1.err")" >&2; exit 1; }
  p1=$(peak_mb "$base-1" 1)
  pn=$(peak_mb "$base-$cores" "$cores")
  awk -v n="$name" -v a="$one" -v b="$all" -v cores="$cores" -v bytes="$bytes" -v p1="$p1" -v pn="$pn" 'BEGIN {
    s = a / b; f = cores > 1 ? (cores / s - 1) / (cores - 1) : 0
    printf "%-8s %9.3f %9.3f %7.1fx %7.1f%% %10.1f %10.1f %11s %10s\n", n, a, b, s, 100 * f, bytes / 1e6 / a, bytes / 1e6 / b, p1, pn }'
  rm -rf "$base-1" "$base-$cores" "$base-1".* "$base-$cores".*
done
