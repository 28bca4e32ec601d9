// Whole conversions of generated logs, beside a plain read of the same file.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/LogGenerator.h"
#include "engine/rglUnit.h"
#include "platform/Platform.h"

namespace {

std::string LogOf(std::size_t megabytes) {
    const auto dir = std::filesystem::temp_directory_path() / "regmidi-bench";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / ("log" + std::to_string(megabytes) + "mb.rgl")).string();
    if (!std::filesystem::exists(path)) regmidi::bench::WriteLog(path, megabytes << 20);
    return path;
}

std::size_t RecordsIn(const regmidi::TMemoryStream& stream) {
    const std::uint8_t* log = stream.Memory();
    std::size_t n = 0;
    for (std::size_t p = 256; stream.Size() - p >= 2; ++n) p += log[p + 1] == 2 ? 4 : 2;
    return n;
}

void BM_Convert(benchmark::State& state) {
    const std::string path = LogOf(static_cast<std::size_t>(state.range(0)));
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    const std::size_t records = RecordsIn(regmidi::LoadFile(path));
    regmidi::TrglFormat format;
    format.MarkerFolder = "/nonexistent/";
    std::int64_t events = 0;
    for (auto _ : state) {
        if (!format.Convert(path)) state.SkipWithError("refused");
        events = format.Clock.Midi.EventCount();
    }
    state.SetBytesProcessed(state.iterations() * size);
    state.counters["records/s"] = benchmark::Counter(static_cast<double>(records) * static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(events) * static_cast<double>(state.iterations()),
                                                    benchmark::Counter::kIsRate);
    state.counters["events"] = static_cast<double>(events);
}

void BM_PlainRead(benchmark::State& state) {
    const std::string path = LogOf(static_cast<std::size_t>(state.range(0)));
    const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
    for (auto _ : state) benchmark::DoNotOptimize(regmidi::LoadFile(path));
    state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(BM_Convert)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_PlainRead)->Arg(1)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
