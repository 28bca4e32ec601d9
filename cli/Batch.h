// Batches of conversions for the front ends: paths (files, folders, zip packs) expanded
// into a list of jobs with their output names, outputs that two inputs would share
// refused, and the jobs run on a pool of workers whose results come back in the jobs'
// order. Nothing here prints: the front end is told through callbacks.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/rglUnit.h"

namespace regmidi::batch {

// The settings every conversion of a batch runs with.
using TSettings = TConversionSettings;

// How paths become jobs.
struct TPlanOptions {
    // Empty: outputs beside each input, a pack's members in a folder beside the pack.
    // Otherwise the folder that takes them all (made when missing).
    std::string OutputDir;
    bool Recursive = false;  // a folder's subfolders too
    // Reads the whole of standard input, for the path "-"; raises an Exception when it
    // cannot. Null: "-" is a file of that name.
    std::function<std::vector<std::uint8_t>()> ReadStandardInput;
};

// The name of standard input among the paths, and what its outputs are named after
// ("stdin.mid", a pack's folder "stdin").
inline constexpr const char* kStandardInputPath = "-";
inline constexpr const char* kStandardInputStem = "stdin";

// One entry of a batch.
struct TJob {
    enum class TKind {
        File,     // Source is the input file, or Held holds its bytes
        Member,   // Source is the pack (Held its bytes, if held), MemberIndex the member
        Failure,  // nothing to convert; Message says why (a clash, a refused member...)
        Notice,   // nothing to convert and nothing wrong; Message says what (an empty folder)
    };
    TKind Kind = TKind::File;
    std::string InputName;  // as shown: the path, or the pack's path, "/" and the member
    std::string Source;
    std::uint64_t MemberIndex = 0;
    std::string MemberName;
    std::string MidiFileName;  // File, Member: the MIDI file to write (the bank beside it)
    std::string OutputFolder;  // File, Member: made before converting when not empty
    std::string Message;       // Failure, Notice
    std::uint64_t Size = 0;    // Member: bytes of the pack the conversion reads, for the rate
    // The input's bytes when they are no file (standard input), shared by its jobs.
    std::shared_ptr<const std::vector<std::uint8_t>> Held;
};

// Whether a name found in a folder or pack is one to convert: ".rgl", ".vgm" or ".vgz",
// in any case.
bool HasInputExtension(const std::string& name);
// Whether a name found in a folder is a pack's: ".zip", in any case.
bool HasPackExtension(const std::string& name);

// The jobs for paths, in their order; a folder's files in name order (subfolders, with
// Recursive, in their place by name, and packs, whose members follow in their place), a
// pack's members likewise. A path that is a folder is scanned, one that starts like a
// zip archive is a pack, anything else is a file to convert (a missing one fails when
// converted). An input given before (under another name too: x and ./x), one whose
// output is itself, or that of an earlier job, or an earlier job's input, becomes a
// Failure naming both; paths are compared as written,
// made absolute and normal, without asking the file system. The plan costs one stat
// for each path given and a read of each folder; the files found there are not
// looked at until they convert.
std::vector<TJob> PlanBatch(const std::vector<std::string>& paths, const TPlanOptions& options);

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
