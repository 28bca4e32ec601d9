// Running a batch: the planned jobs converted on a pool of workers whose results come
// back in the jobs' order, the outputs put in place together at the end. Nothing here
// prints: the front end is told through callbacks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "cli/BatchPlan.h"
#include "engine/rglUnit.h"

namespace regmidi::batch {

// The settings every conversion of a batch runs with.
using TSettings = TConversionSettings;

// What became of one job.
struct TResult {
    enum class TOutcome { Converted, Failed, Notice };
    TOutcome Outcome = TOutcome::Failed;
    std::string Message;  // Failed: the user's message; Notice: the job's message
    std::string Notice;   // Converted: the converter's notice (what it left out, where the data stopped), or empty
    unsigned ChipsNotConverted = 0;  // Converted: chips of the input that were not converted
    bool Bank = false;    // Converted: the voice bank was written beside the MIDI file
    std::uint64_t BytesRead = 0;  // of the input, for the rate
};

// Where a batch is, now and then.
struct TProgress {
    std::size_t Done = 0;  // jobs converted or failed, in whatever order (outputs maybe not yet in place)
    std::size_t Total = 0;
    std::uint64_t BytesRead = 0;  // of the finished jobs' inputs
    double Seconds = 0;           // since the batch began
    std::string Current;          // the input last begun
};

struct TSummary {
    std::size_t Converted = 0;
    std::size_t Failed = 0;
    double Seconds = 0;
};

// The front end's side. Both are called on the thread that runs the batch, never at once.
struct TReport {
    // Each job's result, in the order of the jobs: a job that wrote outputs once they are
    // in place, which is after the last conversion of the batch; the ones before it as
    // they end.
    std::function<void(const TJob&, const TResult&)> Result;
    // Every ProgressInterval while the workers convert, and once after the last result.
    std::function<void(const TProgress&)> Progress;
    std::chrono::milliseconds ProgressInterval{100};
};

// Converts one job (File or Member) into its MIDI file's bytes in memory, nothing
// written: what --stdout prints. The result says how it went; midi holds the file when
// it converted.
TResult ConvertInMemory(const TJob& job, const TSettings& settings, std::vector<std::uint8_t>& midi);

// The number of workers when none is asked for: one a core.
unsigned DefaultWorkers();

// Converts the jobs on workers threads (at most one a job), each with converters of
// its own; every job's outputs are the bytes its conversion alone would give. The
// outputs are written under temporary names and put in place together when the last
// job ends: one sync of each file system that holds them, then the renames. Returns
// when all are done. An exception from a callback stops the batch after the
// conversions under way, puts their outputs in place with the rest, and passes out.
TSummary RunBatch(const std::vector<TJob>& jobs, const TSettings& settings, unsigned workers, const TReport& report);

}  // namespace regmidi::batch
