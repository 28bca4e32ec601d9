#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the plain build (GCC),
# the same tests built with clang under AddressSanitizer and UndefinedBehaviorSanitizer,
# the batch tests (the worker pool) under ThreadSanitizer, and a bounded fuzz run
# (FUZZ_SECONDS, 60 by default). Every build here treats a warning as an error.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
log=$(mktemp)
trap 'rm -f "$log"' EXIT

echo "== build and test"
cmake -S . -B build -G Ninja -DREGMIDI_WERROR=ON >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" | tee -a "$log"

echo "   ($SECONDS s)"
echo "== build with clang and test under AddressSanitizer and UndefinedBehaviorSanitizer"
# At -O1 with line tables only, as the sanitizers are meant to run: the build is the pass's
# longest part.
cmake -S . -B build-asan -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DREGMIDI_SANITIZE=ON -DREGMIDI_WERROR=ON \
  -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O1 -gline-tables-only" >/dev/null
cmake --build build-asan -j "$jobs"
# The checks that render (the synthesizers, the pitch tracker) are not what the sanitizers
# watch; the conversions they start are those of the unit tests' example scores, which run here.
ctest --test-dir build-asan --output-on-failure -j "$jobs" -LE render | tee -a "$log"

echo "   ($SECONDS s)"
echo "== batch tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DREGMIDI_TSAN=ON -DREGMIDI_UI=OFF -DREGMIDI_WERROR=ON >/dev/null
cmake --build build-tsan -j "$jobs" --target regmidi_batch_tests
TSAN_OPTIONS="halt_on_error=1" ctest --test-dir build-tsan --output-on-failure -j "$jobs" -R '^Batch' | tee -a "$log"

echo "   ($SECONDS s)"
echo "== fuzz"
bash tests/fuzz/run.sh "${FUZZ_SECONDS:-60}"
echo "   ($SECONDS s)"

# The passes together, in the plain form: N passed, N failed, N skipped.
awk '/tests passed, [0-9]+ tests failed out of/ { total += $NF; failed += $4 }
     /\(Skipped\)$/ { skipped += 1 }
     END { printf "all tests: %d passed, %d failed, %d skipped\n", total - failed - skipped, failed, skipped }' "$log"
