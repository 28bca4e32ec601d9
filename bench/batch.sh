#!/usr/bin/env bash
# Batch benchmark: a collection converted with -j 1 and with every core; wall-clock seconds
# (best of RUNS), the speed-up, the serial fraction it implies, the rate and the peak
# memory. The outputs go once to the disk beside the collection and once to memory
# (/dev/shm, where syncing a file costs nothing), which shows what the safe write costs.
# Both runs must give the same bytes and the same lines; the script stops when they do not.
#   bench/batch.sh [FILES [MEMBERS [SIZES]]]   (default 1020 0 real; RUNS 5)
#     FILES logs, VGM and VGZ files in folders (and a zip pack of MEMBERS VGZ files).
#     SIZES "real": 48 KB to 775 KB, median about 60 KB, music-shaped logs, as a real
#     collection of rips; "spread": 50 KB to 2 MB evenly on a log scale, dense logs.
#   bench/batch.sh small [COPIES]              (default 20; RUNS 3)
#     Small files in many folders: examples/demo.rgl, the chip example pieces, twelve
#     logs of 20 KB to 560 KB and the real rips of ../shared/rips beside the repository's
#     root when that folder is there (VGM and VGZ forms of small generated logs in their
#     place otherwise), COPIES times over, each copy in four folders: 1,020 files in 80
#     folders, about 70 MB, by default. The rips are read where they are, never copied
#     into the repository.
# RGL2MID=PATH times another build of the program on the same tree; RUNS=N the best of N.
# Not a test: prints figures.
set -euo pipefail
cd "$(dirname "$0")/.."
workload=real
if [ "${1:-}" = small ]; then
  workload=small
  copies=${2:-20}
  members=0
  runs=${RUNS:-3}
else
  files=${1:-1020}
  members=${2:-0}
  sizes=${3:-real}
  runs=${RUNS:-5}
fi
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DREGMIDI_BENCH=ON -DREGMIDI_UI=OFF \
  -DREGMIDI_TESTS=OFF >/dev/null
cmake --build build-bench -j 4 --target rgl2mid rgl_gentree rgl_genlog rgl_tovgm make_chip_demos >/dev/null  # a shared machine
program=${RGL2MID:-./build-bench/rgl2mid}
export LC_ALL=C  # the summary line in English, which the check below reads
rips=../shared/rips

# The small files, once: the pieces every copy holds, in $1.
small_pieces() {
  local dir=$1
  mkdir -p "$dir"
  cp examples/demo.rgl "$dir/"
  ./build-bench/make_chip_demos "$dir" >/dev/null
  local n=0
  for mb in 0.02 0.04 0.08 0.12 0.16 0.2 0.24 0.28 0.32 0.36 0.44 0.55; do
    n=$((n + 1))
    ./build-bench/bench/rgl_genlog music "$mb" "$dir/log-$(printf %02d $n).rgl" >/dev/null
  done
  if compgen -G "$rips/*.vg[mz]" >/dev/null; then
    cp "$rips"/*.vg[mz] "$dir/"
  else
    # Stand-ins of the rips' sizes (2 KB to 85 KB): VGM forms of small logs, every
    # third one gzipped.
    local tmp
    tmp=$(mktemp -d)
    for k in $(seq 1 19); do
      ./build-bench/bench/rgl_genlog music "$(awk -v k="$k" 'BEGIN { printf "%.4f", 0.002 * 1.22 ^ k }')" "$tmp/$k.rgl" >/dev/null
      ./build-bench/bench/rgl_tovgm "$tmp/$k.rgl" "$dir/rip-$k.vgm"
      if [ $((k % 3)) -eq 0 ]; then gzip -9 -c "$dir/rip-$k.vgm" >"$dir/rip-$k.vgz" && rm "$dir/rip-$k.vgm"; fi
    done
    rm -rf "$tmp"
  fi
}

work=${BENCH_DIR:-/tmp/regmidi-batch-bench-$workload}
if [ "$workload" = small ]; then
  from=rips
  [ -d "$rips" ] || from=generated
  made="$work/made-small-$copies-$from"
  if [ ! -f "$made" ]; then
    rm -rf "$work"
    small_pieces "$work/pieces"
    for c in $(seq -w 1 "$copies"); do
      k=0
      for f in "$work"/pieces/*; do
        mkdir -p "$work/tree/set$c/part$((k % 4))"
        cp "$f" "$work/tree/set$c/part$((k % 4))/"
        k=$((k + 1))
      done
    done
    touch "$made"
  fi
else
  made="$work/made-$files-$members-$sizes"
  if [ ! -f "$made" ]; then
    rm -rf "$work"
    mkdir -p "$work"
    ./build-bench/bench/rgl_gentree "$work" "$files" "$members" "$sizes"
    touch "$made"
  fi
fi
inputs=("$work/tree")
if [ "$members" -gt 0 ]; then inputs+=("$work/pack.zip"); fi
cores=$(nproc)
bytes=$(find "${inputs[@]}" -type f -printf '%s\n' | awk '{ s += $1 } END { print s + 0 }')
find "${inputs[@]}" -type f -exec cat {} + >/dev/null  # the inputs in the page cache for every run

# Wall-clock seconds of a batch into the folder $1 with $2 jobs, the best of RUNS, each
# into a fresh folder; the last run's outputs and lines stay for the comparison.
best_of_runs() {
  local out=$1 jobs=$2 best=""
  for _ in $(seq "$runs"); do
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

folders=$(find "$work/tree" -type f -printf '%h\n' | sort -u | grep -c .)
sizes_line=$(find "$work/tree" -type f -printf '%s\n' | sort -n |
  awk '{ s[NR] = $1 } END { printf "%.1f KB to %.0f KB, median %.1f KB", s[1] / 1024, s[NR] / 1024, s[int((NR + 1) / 2)] / 1024 }')
echo "$workload: $(find "$work/tree" -type f | grep -c .) files in $folders folders ($sizes_line) + $members pack members," \
  "$(awk -v b="$bytes" 'BEGIN { printf "%.1f", b / 1e6 }') MB, $cores cores, best of $runs"
echo "load before: $(cut -d ' ' -f 1-3 /proc/loadavg)"
# The serial fraction f that Amdahl's law gives for a speed-up S on N cores:
# S = 1 / (f + (1 - f) / N), so f = (N / S - 1) / (N - 1).
printf '%-8s %9s %9s %8s %8s %10s %10s %11s %10s\n' outputs j1_s "j${cores}_s" speed-up serial j1_MB/s "j${cores}_MB/s" j1_peak_MB "j${cores}_peak"
for place in "${places[@]}"; do
  name=${place%%:*}
  base=${place#*:}
  one=$(best_of_runs "$base-1" 1)
  all=$(best_of_runs "$base-$cores" "$cores")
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
echo "load after: $(cut -d ' ' -f 1-3 /proc/loadavg)"
