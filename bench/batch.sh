#!/usr/bin/env bash
# Batch benchmark: a collection of FILES logs, VGM and VGZ files (50 KB to 2 MB) in
# folders plus a zip pack of MEMBERS VGZ files, converted with -j 1 and with every core;
# wall-clock seconds (best of three), the ratio, the rate and the peak memory. The
# outputs go once to the disk beside the collection and once to memory (/dev/shm, where
# syncing a file costs nothing), which shows what the safe write's sync costs.
# bench/batch.sh [FILES [MEMBERS]]   (default 1000 200). Not a test: prints figures.
set -euo pipefail
cd "$(dirname "$0")/.."
files=${1:-1000}
members=${2:-200}
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DREGMIDI_BENCH=ON -DREGMIDI_UI=OFF \
  -DREGMIDI_TESTS=OFF >/dev/null
cmake --build build-bench --target rgl2mid rgl_gentree >/dev/null
work=${BENCH_DIR:-/tmp/regmidi-batch-bench}
made="$work/made-$files-$members"
if [ ! -f "$made" ]; then
  rm -rf "$work"
  mkdir -p "$work"
  ./build-bench/bench/rgl_gentree "$work" "$files" "$members"
  touch "$made"
fi
cores=$(nproc)
bytes=$(( $(find "$work/tree" -type f -printf '%s+' ; echo 0) + $(stat -c %s "$work/pack.zip") ))
find "$work/tree" -type f -exec cat {} + >/dev/null  # the inputs in the page cache for every run
cat "$work/pack.zip" >/dev/null

# Wall-clock seconds of a batch into the folder $1 with $2 jobs, the best of three, each
# into a fresh folder; the last run's outputs and lines stay for the comparison.
best_of_three() {
  local out=$1 jobs=$2 best=""
  for _ in 1 2 3; do
    rm -rf "$out"
    local t0 t1
    t0=$(date +%s.%N)
    ./build-bench/rgl2mid -r -j "$jobs" -o "$out" "$work/tree" "$work/pack.zip" >"$out.out" 2>"$out.err"
    t1=$(date +%s.%N)
    best=$(awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { t = b - a; if (best == "" || t < best) best = t; printf "%.3f", best }')
  done
  echo "$best"
}

peak_mb() {
  local out=$1 jobs=$2
  rm -rf "$out"
  /usr/bin/time -f '%M' -o "$out.time" ./build-bench/rgl2mid -r -j "$jobs" -o "$out" "$work/tree" "$work/pack.zip" >/dev/null 2>&1
  awk '{ printf "%.1f", $1 / 1024 }' "$out.time"
}

places=("disk:$work/out")
if [ -d /dev/shm ]; then places+=("memory:/dev/shm/regmidi-batch-out"); fi

echo "$(grep -c . <(find "$work/tree" -type f)) files + $members pack members, $(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB, $cores cores"
printf '%-8s %9s %9s %7s %10s %10s %11s %10s\n' outputs j1_s "j${cores}_s" ratio j1_MB/s "j${cores}_MB/s" j1_peak_MB "j${cores}_peak"
for place in "${places[@]}"; do
  name=${place%%:*}
  base=${place#*:}
  one=$(best_of_three "$base-1" 1)
  all=$(best_of_three "$base-$cores" "$cores")
  # Same bytes and the same lines whatever the jobs.
  diff -r "$base-1" "$base-$cores" >/dev/null || { echo "outputs differ between -j 1 and -j $cores" >&2; exit 1; }
  cmp -s "$base-1.out" <(sed "s|$base-$cores|$base-1|g" "$base-$cores.out") ||
    { echo "standard output differs between -j 1 and -j $cores" >&2; exit 1; }
  grep -q ' 0 failed' "$base-1.err" || { echo "failures: $(tail -n 1 "$base-1.err")" >&2; exit 1; }
  p1=$(peak_mb "$base-1" 1)
  pn=$(peak_mb "$base-$cores" "$cores")
  awk -v n="$name" -v a="$one" -v b="$all" -v bytes="$bytes" -v p1="$p1" -v pn="$pn" 'BEGIN {
    printf "%-8s %9.3f %9.3f %6.1fx %10.1f %10.1f %11s %10s\n", n, a, b, a / b, bytes / 1e6 / a, bytes / 1e6 / b, p1, pn }'
  rm -rf "$base-1" "$base-$cores" "$base-1".* "$base-$cores".*
done
