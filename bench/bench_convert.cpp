// Whole conversions of generated logs of both profiles, beside a plain read of the same file.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/LogGenerator.h"
#include "engine/rglUnit.h"
#include "platform/Platform.h"
#include "tests/FileSupport.h"

namespace {

using regmidi::bench::Profile;

// The log of a profile and size in BENCH_DIR (bench/run.sh's folder, so that it is
// written once and runs at the same time in other folders do not mix), by default
// regmidi-bench in the temporary folder.
std::string LogOf(Profile profile, std::size_t megabytes) {
    const char* benchDir = std::getenv("BENCH_DIR");
    // An empty BENCH_DIR counts as unset and gives the temporary folder too.
    const std::filesystem::path dir = benchDir != nullptr && *benchDir != '\0'
                                          ? std::filesystem::path(benchDir)
                                          : std::filesystem::temp_directory_path() / "regmidi-bench";
    std::filesystem::create_directories(dir);
    const std::string name = std::string(regmidi::bench::ProfileName(profile)) + "-" + std::to_string(megabytes) + "mb.rgl";
    const std::string path = (dir / name).string();
    // The name holds only profile and size, so a log already there is reused even after the
    // generator has changed; delete it to get a new one. The shift turns megabytes into bytes: 16
    // gives 16777216, which the log reaches or slightly passes, as it ends on a whole frame.
    if (!std::filesystem::exists(path)) regmidi::bench::WriteLog(path, regmidi::bench::MakeLog(profile, megabytes << 20));
    return path;
}

// Steps over the 256-byte header, then 4 bytes for a PSG record and 2 for any other, waits
// included: an FM write, a PSG write and a wait are 8 bytes and 3 records. The unsigned
// subtraction needs a log of at least 256 bytes that ends on a whole record, as Generate leaves
// it.
std::size_t RecordsIn(const std::vector<std::uint8_t>& log) {
    std::size_t n = 0;
    for (std::size_t p = 256; log.size() - p >= 2; ++n) p += log[p + 1] == 2 ? 4 : 2;
    return n;
}

// Seconds of the fastest of five plain reads of the file.
double BestRead(const std::string& path) {
    double best = 0;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(regmidi::test::LoadFile(path));
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // The first time seeds best, since its initial 0 would win every min.
        best = i == 0 ? t : std::min(best, t);
    }
    return best;
}

// Finding or writing the log, counting its records and timing the plain reads all come before the
// loop, so none of it is in the measured time.
void Convert(benchmark::State& state, Profile profile) {
    const std::string path = LogOf(profile, static_cast<std::size_t>(state.range(0)));
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    const std::size_t records = RecordsIn(regmidi::test::LoadFile(path));
    const double read = BestRead(path);
    regmidi::TrglFormat format;
    format.Settings.MarkerFolder = "/nonexistent/";
    std::int64_t events = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (!format.Convert(path)) state.SkipWithError("refused");
        events = format.Clock.Midi.EventCount();
    }
    // Mean wall time of one conversion, to set against the seconds of one read.
    const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() /
                        static_cast<double>(state.iterations());
    state.SetBytesProcessed(state.iterations() * size);
    // kIsRate divides by the measured time, so the counter takes the total over all iterations,
    // not one conversion's count.
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(events) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["events"] = static_cast<double>(events);
    // A read of 0.01 s against a conversion of 0.04 s gives 0.25.
    state.counters["of_read"] = read / each;  // throughput as a share of a plain read's
}

void PlainRead(benchmark::State& state, Profile profile) {
    const std::string path = LogOf(profile, static_cast<std::size_t>(state.range(0)));
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    for (auto _ : state) benchmark::DoNotOptimize(regmidi::test::LoadFile(path));
    state.SetBytesProcessed(state.iterations() * size);
}

// The initializer runs before main, so the benchmarks are registered by the time the library looks
// for them. Each Arg is a log size in megabytes, read back through state.range(0).
const bool registered = [] {
    for (const Profile p : {Profile::Music, Profile::Dense}) {
        const std::string name = regmidi::bench::ProfileName(p);
        benchmark::RegisterBenchmark(("Convert/" + name).c_str(), Convert, p)
            ->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->MinTime(2.0);
        benchmark::RegisterBenchmark(("PlainRead/" + name).c_str(), PlainRead, p)
            ->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->MinTime(2.0);
    }
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
