#!/usr/bin/env bash
# The line coverage of the engine that fuzzing alone reaches:
#   tests/fuzz/coverage.sh SECONDS [JOBS]     (JOBS: every core by default)
# Fuzzes rgl_fuzz_memory (the build of run.sh, with the mutator) for SECONDS on JOBS
# processes from the seeds, then replays the seeds and the corpus grown from them, and
# nothing else, through fuzz_replay built with clang's source coverage in build-coverage,
# and prints the lines reached in each file of engine/ (llvm-cov of clang's version).
# FUZZ_MUTATOR=bytes fuzzes with libFuzzer's byte mutation alone; FUZZ_SEEDS=committed
# starts from tests/fuzz/corpus and the example only. The corpus stays in
# build-coverage/corpus, the report in build-coverage/coverage.txt. Exits non-zero on a
# finding, as run.sh does.
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:?usage: tests/fuzz/coverage.sh SECONDS [JOBS]}
jobs=${2:-$(nproc)}
version=$(clang++ -dumpversion | cut -d. -f1)
tool() { if command -v "$1-$version" >/dev/null; then echo "$1-$version"; else echo "$1"; fi; }
profdata=$(tool llvm-profdata)
cov=$(tool llvm-cov)

. tests/fuzz/setup.sh
build_fuzz rgl_fuzz_memory
cmake -S . -B build-coverage -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DREGMIDI_COVERAGE=ON \
  -DREGMIDI_UI=OFF -DREGMIDI_TESTS=OFF >/dev/null
cmake --build build-coverage -j "${FUZZ_BUILD_JOBS:-$(nproc)}" --target fuzz_replay

out=build-coverage
rm -rf "$out/corpus" "$out/seeds" "$out"/*.profraw
mkdir -p "$out/corpus" "$out/findings"
write_seeds "$out/seeds"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp build-fuzz/tests/fuzz/rgl_fuzz_memory "$work/"  # a rebuild meanwhile does not change the run
[ "${FUZZ_MUTATOR:-}" = bytes ] && export REGMIDI_FUZZ_BYTES=1
status=0
"$work/rgl_fuzz_memory" -max_total_time="$seconds" -fork="$jobs" "${fuzz_options[@]}" \
  -artifact_prefix="$out/findings/" "$out/corpus" "$out/seeds" >"$out/fuzz.log" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
  grep -E 'invariant broken|ERROR|SUMMARY|Test unit written|^    #[0-9] ' "$out/fuzz.log" | head -n 40
  echo "coverage: the fuzzing found a problem (exit $status); the input is in $out/findings/"
  exit 1
fi
runs=$(grep -Eo '^#[0-9]+' "$out/fuzz.log" | tail -n 1 | tr -d '#')
echo "coverage: ${runs:-0} runs in $seconds s on $jobs processes ($(awk -v r="${runs:-0}" -v s="$seconds" -v n="$jobs" \
  'BEGIN { printf "%.0f", r / s / n }') a second each); corpus of $(ls "$out/corpus" | wc -l) inputs"

LLVM_PROFILE_FILE="$out/replay.profraw" "$out/tests/fuzz/fuzz_replay" "$out/seeds" "$out/corpus" >/dev/null
"$profdata" merge -sparse -o "$out/replay.profdata" "$out/replay.profraw"
"$cov" report "$out/tests/fuzz/fuzz_replay" -instr-profile="$out/replay.profdata" "$PWD/engine" >"$out/llvm-cov.txt"
# The table: file (below engine/), lines, lines missed, line coverage; files in name order.
awk '
  $1 == "Filename" || $1 ~ /^-+$/ || NF < 10 { next }
  { row = sprintf("%-32s %7s %7s %8s", $1 == "TOTAL" ? "all engine files" : $1, $8, $9, $10) }
  $1 == "TOTAL" { total = row; next }
  { print row | "sort" }
  END { close("sort"); print total }
' "$out/llvm-cov.txt" > "$work/table"
{ printf "%-32s %7s %7s %8s\n" "engine file" lines missed cover; cat "$work/table"; } | tee "$out/coverage.txt"
