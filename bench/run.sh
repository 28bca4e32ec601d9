#!/usr/bin/env bash
# Benchmark: generates 1, 16 and 256 MB logs of both profiles (music: frames shaped like
# real music; dense: every channel busy every frame), runs the Google Benchmark figures,
# then whole rgl2mid runs (best of five) and peak memory under /usr/bin/time -v beside a
# plain read; then the same logs in VGM and VGZ form, VGM files of a YM2612 and an SN76489
# shaped like a Mega Drive rip, and 49 minutes of music as a VGM.
# bench/run.sh [SIZES...]   (megabytes; default 1 16 256). Not a test: prints figures.
set -euo pipefail
cd "$(dirname "$0")/.."
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 16 256)
bash scripts/setup.sh
cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DREGMIDI_BENCH=ON -DREGMIDI_UI=OFF \
  -DREGMIDI_TESTS=OFF >/dev/null
cmake --build build-bench --target rgl2mid rgl_genlog rgl_bench rgl_tovgm rgl_genmd
work=${BENCH_DIR:-/tmp/regmidi-bench}
profiles=(music dense)
mkdir -p "$work"
for profile in "${profiles[@]}"; do
  for mb in "${sizes[@]}"; do
    log="$work/${profile}-${mb}mb.rgl"
    [ -f "$log" ] || ./build-bench/bench/rgl_genlog "$profile" "$mb" "$log"
  done
done

filter=$(printf '/%s/|' "${sizes[@]}"); filter="(${filter%|})"
BENCH_DIR="$work" ./build-bench/bench/rgl_bench --benchmark_filter="$filter"

# Wall-clock seconds of a command, the best of five runs (the machine may be shared).
best_of_five() {
  local best=""
  for _ in 1 2 3 4 5; do
    local t0 t1
    t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N)
    best=$(awk -v a="$t0" -v b="$t1" -v best="$best" 'BEGIN { t = b - a; if (best == "" || t < best) best = t; printf "%.4f", best }')
  done
  echo "$best"
}

printf '\n%-7s %-7s %9s %9s %9s %11s %8s %9s %9s %10s\n' profile size cat_s run_s MB/s cat_MB/s ratio peak_MB limit_MB events
for profile in "${profiles[@]}"; do
  for mb in "${sizes[@]}"; do
    log="$work/${profile}-${mb}mb.rgl"
    bytes=$(stat -c %s "$log")
    cat "$log" >/dev/null  # warm the page cache for both
    read_s=$(best_of_five cat "$log")
    run_s=$(best_of_five ./build-bench/rgl2mid "$log")
    peak_kb=$( { /usr/bin/time -v ./build-bench/rgl2mid "$log" >/dev/null; } 2>&1 | grep 'Maximum resident set size' | awk '{print $NF}')
    # events = what the MIDI file holds; the limit is input + 32 bytes an event + 16 MB
    events=$(python3 - "${log%.rgl}.mid" <<'PY'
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
    awk -v p="$profile" -v mb="$mb" -v b="$bytes" -v r="$read_s" -v t="$run_s" -v k="$peak_kb" -v e="$events" 'BEGIN {
      mbs = b / 1048576; rr = mbs / r; tt = mbs / t
      printf "%-7s %-7s %9.4f %9.4f %9.1f %11.1f %8.3f %9.1f %9.1f %10d\n", p, mb "MB", r, t, tt, rr, tt / rr, k / 1024, (b + 32 * e) / 1048576 + 16, e }'
  done
done

# The same writes as VGM commands (bench/VgmForm.h) and gzip-compressed, beside the log.
printf '\n%-7s %-7s %-4s %10s %9s %9s %13s\n' profile size form MB run_s MB/s time_vs_rgl
for profile in "${profiles[@]}"; do
  for mb in "${sizes[@]}"; do
    log="$work/${profile}-${mb}mb.rgl"
    vgm="${log%.rgl}.vgm"
    [ -f "$vgm" ] || ./build-bench/bench/rgl_tovgm "$log" "$vgm"
    [ -f "${vgm%.vgm}.vgz" ] || gzip -c -6 "$vgm" >"${vgm%.vgm}.vgz"
    rgl_s=""
    for input in "$log" "$vgm" "${vgm%.vgm}.vgz"; do
      cat "$input" >/dev/null
      run_s=$(best_of_five ./build-bench/rgl2mid "$input")
      [ -n "$rgl_s" ] || rgl_s=$run_s
      awk -v p="$profile" -v mb="$mb" -v f="${input##*.}" -v b="$(stat -c %s "$input")" -v t="$run_s" -v r="$rgl_s" 'BEGIN {
        printf "%-7s %-7s %-4s %10.1f %9.4f %9.1f %13.2f\n", p, mb "MB", f, b / 1048576, t, b / 1048576 / t, t / r }'
    done
  done
done

# A YM2612 and an SN76489 as a Mega Drive rip has them (bench/MegaDriveGenerator.h): FM on
# both ports, PSG bytes and 0x62/0x61/0x7n waits, with the DAC's drums (0xE0 and 0x8n from a
# data block) and without them. A frame is 735 samples; the generator's shape line is kept
# beside the file.
printf '\n%-10s %-7s %10s %9s %9s %9s %10s %9s\n' profile size MB run_s MB/s peak_MB frames ns/frame
for form in dac fm; do
  for mb in "${sizes[@]}"; do
    vgm="$work/ym2612-${form}-${mb}mb.vgm"
    [ -f "$vgm" ] || ./build-bench/bench/rgl_genmd "$form" "$mb" "$vgm" | tee "${vgm%.vgm}.shape"
    frames=$(awk '{ for (i = 1; i < NF; ++i) if ($(i + 1) == "frames,") { print $i; exit } }' "${vgm%.vgm}.shape")
    cat "$vgm" >/dev/null
    run_s=$(best_of_five ./build-bench/rgl2mid "$vgm")
    peak_kb=$( { /usr/bin/time -v ./build-bench/rgl2mid "$vgm" >/dev/null; } 2>&1 | grep 'Maximum resident set size' | awk '{print $NF}')
    awk -v p="ym2612-$form" -v mb="$mb" -v b="$(stat -c %s "$vgm")" -v t="$run_s" -v k="$peak_kb" -v n="$frames" 'BEGIN {
      printf "%-10s %-7s %10.1f %9.4f %9.1f %9.1f %10d %9.1f\n", p, mb "MB", b / 1048576, t, b / 1048576 / t, k / 1024, n, t * 1e9 / n }'
  done
done

# 49 minutes of music (176400 frames of 1/60 s) as a VGM, the whole process, start-up included.
song="$work/music-49min.rgl"
[ -f "$song" ] || ./build-bench/bench/rgl_genlog music 2.313 "$song" >/dev/null
[ -f "${song%.rgl}.vgm" ] || ./build-bench/bench/rgl_tovgm "$song" "${song%.rgl}.vgm"
for input in "$song" "${song%.rgl}.vgm"; do
  cat "$input" >/dev/null
  run_s=$(best_of_five ./build-bench/rgl2mid "$input")
  awk -v f="$input" -v b="$(stat -c %s "$input")" -v t="$run_s" 'BEGIN { printf "49 minutes of music, %s: %.2f MB in %.1f ms\n", f, b / 1048576, t * 1000 }'
done
