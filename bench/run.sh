#!/usr/bin/env bash
# Benchmark: generates 1, 16 and 256 MB logs, runs the Google Benchmark figures, then
# whole rgl2mid runs under /usr/bin/time -v beside a plain read of each file.
# bench/run.sh [SIZES...]   (megabytes; default 1 16 256). Not a test: prints figures.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 16 256)
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DREGMIDI_BENCH=ON -DREGMIDI_UI=OFF \
  -DREGMIDI_TESTS=OFF >/dev/null
cmake --build build-bench --target rgl2mid rgl_genlog rgl_bench
work=${BENCH_DIR:-/tmp/regmidi-bench}
mkdir -p "$work"
for mb in "${sizes[@]}"; do
  [ -f "$work/log${mb}mb.rgl" ] || ./build-bench/bench/rgl_genlog "$mb" "$work/log${mb}mb.rgl"
done

filter=$(printf '/%s/|' "${sizes[@]}"); filter="(${filter%|})"
./build-bench/bench/rgl_bench --benchmark_filter="$filter"

seconds() { awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }' <<<"$1"; }
printf '\n%-8s %10s %10s %10s %12s %9s %12s %14s\n' size read_s run_s MB/s read_MB/s ratio peak_MB "limit_MB"
for mb in "${sizes[@]}"; do
  log="$work/log${mb}mb.rgl"
  bytes=$(stat -c %s "$log")
  cat "$log" >/dev/null  # warm the page cache for both
  read_s=$(seconds "$( { /usr/bin/time -f '%E' cat "$log" >/dev/null; } 2>&1 )")
  out=$( { /usr/bin/time -v ./build-bench/rgl2mid "$log" >/dev/null; } 2>&1 )
  run_s=$(seconds "$(grep 'Elapsed (wall clock)' <<<"$out" | awk '{print $NF}')")
  peak_kb=$(grep 'Maximum resident set size' <<<"$out" | awk '{print $NF}')
  # events = what the MIDI file holds; the limit is input + 32 bytes an event + 16 MB
  events=$(python3 - "$work/log${mb}mb.mid" <<'PY'
import sys
f = open(sys.argv[1], "rb").read(); p = 22; n = 0
while p < len(f):
    while f[p] & 0x80: p += 1
    p += 1; s = f[p]
    p += 3 + f[p + 2] if s == 0xFF else 2 + f[p + 1] if s == 0xF0 else 2 if (s & 0xE0) == 0xC0 else 3
    n += 1
print(n)
PY
)
  awk -v mb="$mb" -v b="$bytes" -v r="$read_s" -v t="$run_s" -v k="$peak_kb" -v e="$events" 'BEGIN {
    mbs = b / 1048576; rr = (r > 0 ? mbs / r : 0); tt = (t > 0 ? mbs / t : 0)
    printf "%-8s %10.3f %10.3f %10.1f %12.1f %9.2f %12.1f %14.1f  (%d events)\n", mb "MB", r, t, tt, rr, (rr > 0 ? tt / rr : 0), k / 1024, (b + 32 * e) / 1048576 + 16, e }'
done
