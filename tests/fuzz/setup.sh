# Sourced by run.sh and coverage.sh (from the top of the tree): builds the fuzz targets
# with clang in build-fuzz, fills a seed folder, and holds the options both fuzz with.

# libFuzzer's options for both scripts. -use_counters=0: an input joins the corpus for the
# edges it reaches, not for running a loop more often (a header clock of a GHz steps the
# NES APU's frame counter thousands of times a frame, and the corpus filled with such
# inputs, each a hundred times slower than a seed).
fuzz_options=(-use_counters=0 -max_len=16384 -timeout=10 -rss_limit_mb=2048 -print_final_stats=1)

# build_fuzz TARGET...: the targets of the fuzz build (AddressSanitizer, UndefinedBehavior-
# Sanitizer, libFuzzer) and the seed writer, on every core (FUZZ_BUILD_JOBS: fewer).
build_fuzz() {
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DREGMIDI_FUZZ=ON \
    -DREGMIDI_UI=OFF -DREGMIDI_TESTS=OFF >/dev/null
  cmake --build build-fuzz -j "${FUZZ_BUILD_JOBS:-$(nproc)}" --target make_fuzz_seeds "$@"
}

# write_seeds FOLDER: the seeds of tests/fuzz/Seeds.h (unless FUZZ_SEEDS=committed),
# tests/fuzz/corpus and the example log behind the three setting bytes (pan on, envelope
# kept, bar 192).
write_seeds() {
  mkdir -p "$1"
  [ "${FUZZ_SEEDS:-}" = committed ] || ./build-fuzz/tests/fuzz/make_fuzz_seeds "$1"
  cp tests/fuzz/corpus/* "$1/"
  { printf '\000\000\277'; cat examples/demo.rgl; } > "$1/example"
}
