// The one catalog of the texts the user reads, in Japanese and English, and the
// language they are shown in. The command line and the dialog both take their texts
// from here; the manual page, the README's lists and the package description are made
// from the same tables (packaging/make_cli_docs).
//
// The language is the locale's for messages: the first set of LC_ALL, LC_MESSAGES and
// LANG; Japanese when it begins with "ja", English otherwise.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace regmidi {

enum class TLanguage : std::uint8_t { English, Japanese };

// The rule above on the variables' values (null or empty: unset).
TLanguage LanguageFor(const char* lcAll, const char* lcMessages, const char* lang);

// The language of this process: the environment's, read once, unless SetLanguage chose.
TLanguage Language();
// Chooses the language of every later text (tests; a front end with a choice of its own).
void SetLanguage(TLanguage language);

// Every text, by what it says. %1, %2... stand for the arguments.
enum class TMsg : std::uint16_t {
    // Reading an input.
    OpenFailed,          // %1 file
    NotRegularFile,      // cause
    ReadFailed,          // %1 file
    ReadFailedUnnamed,   // the generic failure of a conversion after its input was opened
    InputEmpty,          // %1 file
    UnknownKind,         // %1 file
    GzipUnknownKind,     // %1 file: a gzip stream holding neither kind of file
    RglHeaderCut,        // %1 file, %2 bytes
    NotConverted,        // the dialog's status for an input it does not read
    GzipCorrupt,         // %1 file
    GzipCutShort,        // %1 file
    GzipTooLarge,        // %1 file
    StdinTooLarge,       // cause
    VgmHeaderCut,        // %1 file
    VgmHeaderCutDetail,  // %1 header bytes, %2 file bytes
    VgmDataOutside,      // %1 file
    VgmDataOutsideDetail,  // %1 data offset, %2 file bytes
    VgmNoChip,           // %1 file, %2 chip list
    VgmUnplayedChips,    // %1 chips
    VgmStopped,          // %1 offset, %2 reason, %3 command
    VgmStopUnknown,
    VgmStopCut,
    VgmStopBlock,
    VgmEndsEarly,        // %1 header's bytes, %2 bytes there
    VgmFewerSamples,     // %1 header's samples, %2 samples there
    ChipNotConverted,    // the dialog's status after a conversion with 1 chip not converted
    ChipsNotConverted,   // %1 chips
    // Writing the outputs.
    WriteFailed,         // %1 file
    ReplaceFailed,       // %1 file
    FolderInTheWay,      // %1 file
    MakeFolderFailed,    // %1 folder
    MidiTooLong,         // cause
    BarDeltaRange,       // %1 value
    // Batches: folders, packs, outputs two inputs would share.
    OutputReplacesInput,  // %1 output, %2 input
    OutputShared,         // %1 output, %2 the other input
    InputGivenTwice,      // %1 the same input as given first
    InputIsOutput,        // %1 the input writing it
    FolderEmpty,
    FolderUnreadable,     // %1 folder
    PackEmpty,
    PackUnreadable,       // %1 pack
    PackNoExtension,
    PackChanged,          // cause
    MemberRefused,
    MemberNoName,         // cause
    MemberAbsolute,       // cause
    MemberBackslash,      // cause
    MemberDrive,          // cause
    MemberEmptyPart,      // cause
    MemberDotPart,        // cause, %1 part
    MemberTooLong,        // cause
    // What a conversion left out, each with its count of writes.
    LeftOut,              // %1 the list of LeftOutItem, LeftOutSeparator between them
    LeftOutItem,          // %1 what, %2 writes
    LeftOutItemOne,       // %1 what, written once
    LeftOutSeparator,
    SpecialMode,          // after a chip's name, as the ones below
    AdpcmB,
    Fds,
    DmcPcm,
    DmcUnplayed,
    AdpcmAUnplayed,
    Dda,
    LfoVibrato,
    SecondNoise,
    Rhythm,
    OplAdpcm,
    NoFreeChannel,        // %1 the chip channel
    ChipChannel,          // %1 the chip (and part), %2 its channel's number
    // The command line.
    Summary,              // %1 converted, %2 failed, %3 seconds
    StdinName,
    StdoutOneInput,
    StdoutExtraMode,
    StdinTwice,
    StdoutWriteFailed,
    // Its usage errors (exit status 2), each followed by UsageHint.
    UnknownOption,        // %1 option
    OptionNeedsValue,     // %1 option, %2 the value's name
    OptionTwice,          // %1 option
    OptionRange,          // %1 option, %2 value, %3 least, %4 most
    FlagValue,            // %1 option, %2 value
    NoPath,               // %1 the operands' name
    UsageUnclear,         // %1 the parser's own text
    UsageHint,
    // --help.
    HelpSummary,
    HelpUsage,            // the labels of the parser's help text
    HelpOptionsBadge,
    HelpPositionals,
    HelpOptions,
    HelpRequired,
    HelpTextType,
    HelpHelp,             // the options' texts
    HelpVersion,
    HelpBarDelta,
    HelpNoPan,
    HelpIgnoreSoftEnvelope,
    HelpExtraMode,
    HelpAsHeard,
    HelpLoops,
    HelpOutputDir,
    HelpRecursive,
    HelpJobs,
    HelpStdout,
    HelpPath,
    // The dialog.
    ChooseFile,
    Succeeded,
    SucceededInto,        // %1 the MIDI file
    BatchRunning,         // %1 done, %2 all
    BatchDone,            // %1 converted, %2 failed
    BatchDoneInto,        // %1 converted, %2 failed, %3 folder
    MoreFailures,         // %1 count
    PanCaption,
    SoftEnvelopeCaption,
    BarDeltaCaption,
    FileButtonCaption,
    ResetTip,             // %1 the spinner's start value
    AllSupportedFilter,
    RglFilter,
    VgmFilter,
    PackFilter,
};

// What the reader sees of a text in the documents.
enum class TMsgUse : std::uint8_t {
    Failure,  // a conversion failed: "input: message" on standard error, in the dialog's error box
    Notice,   // the input converted: "input: message" on standard error after its line
    Part,     // a piece of another text (a cause, a reason, a detail), or a caption
};

struct TMsgEntry {
    TMsg Id;
    TMsgUse Use;
    const char* Japanese;
    const char* English;
    const char* Meaning;  // for the documents (English); empty for a piece that is not listed
};

// The whole catalog, in the order of TMsg.
std::span<const TMsgEntry> MessageCatalog();

// The name by which messages know standard input, given where a file's name goes: the
// text then says standard input (StdinName), for "the file %1" ("ファイル %1") as a
// whole, and "the register log %1" or "the VGM file %1" read "... on standard input".
// No path is this name: it begins with a NUL byte.
inline constexpr std::string_view kStandardInputName{"\0-", 2};

// The text of id in the language given (or the process's), %1... replaced by args.
std::string Text(TLanguage language, TMsg id, std::initializer_list<std::string_view> args = {});
std::string Text(TMsg id, std::initializer_list<std::string_view> args = {});

// A message with its cause after it: "message: cause".
std::string WithCause(const std::string& message, const std::string& cause);

// The chips a VGM file may carry that are converted, in the order of the engine's chip
// table: the chip list of messages, the manual page and the README. Where each plays is
// made from the engine's channel table (cli/Documents).
struct TChipEntry {
    const char* Name;      // as the user reads it ("AY-3-8910")
    const char* Machines;  // where it is found, for the documents
};
std::span<const TChipEntry> ConvertedChips();
// "YM2151, YM2612, YM2608, YM2203, AY-3-8910, SN76489"
std::string ChipList();

}  // namespace regmidi
