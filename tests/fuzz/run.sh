#!/usr/bin/env bash
# Builds rgl_fuzz with clang and fuzzes for a bounded time: tests/fuzz/run.sh [SECONDS]
# Exits non-zero on any finding (crash, sanitizer report, broken output invariant).
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-60}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DREGMIDI_FUZZ=ON \
  -DREGMIDI_UI=OFF -DREGMIDI_TESTS=OFF >/dev/null
cmake --build build-fuzz --target rgl_fuzz
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
./build-fuzz/tests/fuzz/rgl_fuzz -max_total_time="$seconds" -max_len=16384 -timeout=10 \
  -artifact_prefix="$work/" -print_final_stats=1 "$work" tests/fuzz/corpus 2>&1 | tail -n 12
echo "fuzz: no findings in ${seconds}s"
