// Planning a batch: paths (files, folders, zip packs) expanded into a list of jobs with
// their output names, outputs that two inputs would share refused, and the order the
// workers take the jobs in. Nothing here reads an input beyond telling a pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace regmidi::batch {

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

// The order the workers take the jobs in: indices into jobs, each once. Consecutive
// jobs writing into one folder are spread out, the folders taking turns; a pack's members
// stay together.
std::vector<std::size_t> TakeOrder(const std::vector<TJob>& jobs);

}  // namespace regmidi::batch
