#include "cli/CliMain.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/Batch.h"
#include "platform/Platform.h"

namespace regmidi {

namespace {

// The columns a text takes on a terminal, counting every character beyond ASCII as two
// (the wide ones are; the rest then leave a little room).
std::size_t Columns(const std::string& text) {
    std::size_t columns = 0;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) {
            ++columns;
        } else if ((u & 0xC0) != 0x80) {
            columns += 2;  // the first byte of a character
        }
    }
    return columns;
}

// The end of text that fits in columns, with "..." before it when something was cut.
std::string TailThatFits(const std::string& text, std::size_t columns) {
    if (Columns(text) <= columns) return text;
    if (columns <= 3) return std::string();
    std::size_t start = text.size();
    std::size_t used = 3;
    while (start > 0) {
        std::size_t first = start - 1;
        while (first > 0 && (static_cast<unsigned char>(text[first]) & 0xC0) == 0x80) --first;
        const std::size_t width = static_cast<unsigned char>(text[first]) < 0x80 ? 1 : 2;
        if (used + width > columns) break;
        used += width;
        start = first;
    }
    return "..." + text.substr(start);
}

// The one line on standard error that a terminal shows while a batch runs: redrawn in
// place, taken away before any other line is printed and at the end.
class TProgressLine {
public:
    TProgressLine(std::ostream& out, std::ostream& err, bool enabled, int columns)
        : out_(out), err_(err), enabled_(enabled), columns_(columns > 1 ? static_cast<std::size_t>(columns) : 80) {}

    // Takes the line away before a line is printed on either stream.
    void Clear() {
        if (!shown_) return;
        err_ << "\r\x1b[K" << std::flush;
        shown_ = false;
    }

    // After lines were printed on out: they reach the terminal before the line is drawn.
    void Printed() {
        if (enabled_) out_.flush();
    }

    // Draws the line again; its text follows progress at most ten times a second.
    void Show(const batch::TProgress& progress) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (text_.empty() || now - updated_ >= std::chrono::milliseconds(100)) {
            updated_ = now;
            const double rate = progress.Seconds > 0 ? static_cast<double>(progress.BytesRead) / 1e6 / progress.Seconds : 0;
            char head[96];
            std::snprintf(head, sizeof head, "[%zu/%zu] %.1f MB/s ", progress.Done, progress.Total, rate);
            const std::size_t room = columns_ - 1;
            std::string text = head;
            if (text.size() < room) text += TailThatFits(progress.Current, room - text.size());
            if (text != text_) {
                text_ = std::move(text);
                Clear();
            }
        }
        if (shown_) return;
        err_ << '\r' << text_ << "\x1b[K" << std::flush;
        shown_ = true;
    }

private:
    std::ostream& out_;
    std::ostream& err_;
    bool enabled_;
    std::size_t columns_;
    bool shown_ = false;
    std::string text_;
    std::chrono::steady_clock::time_point updated_{};
};

const char* const kSummary =
    "Converts YM2151 + PSG register logs (.rgl) and VGM rips (.vgm, .vgz) into Standard MIDI Files.";
const char* const kVersion = "rgl2mid (regmidi) 1.0a";

// What the command line sets.
struct TCommandLine {
    batch::TSettings settings;
    batch::TPlanOptions plan;
    bool noPan = false;
    unsigned jobs = batch::DefaultWorkers();
    std::vector<std::string> paths;
};

// The options, their help texts and checks: the one definition that parsing, --help and
// the manual page all read.
void DefineOptions(CLI::App& app, TCommandLine& line) {
    app.add_option("--bar-delta", line.settings.BarDelta, "delta time of one bar, 1 to 32767 (default 192)")
        ->type_name("N")
        ->check(CLI::Range(1, 32767).description(""));
    app.add_flag("--no-pan", line.noPan, "do not emit pan controller changes");
    app.add_flag("--ignore-soft-envelope", line.settings.IgnoreSoftEnvelope,
                 "carry the channel level in the note velocity instead of expression changes");
    app.add_flag("--extra-mode", line.settings.ForceExtraMode,
                 "also write the FM voice bank (.vm3); without it a file extramode.txt decides, looked for "
                 "beside the program run from its build folder, else in $XDG_CONFIG_HOME/regmidi/ (by default "
                 "~/.config/regmidi/)");
    app.add_flag("--as-heard", line.settings.AsHeard,
                 "FM notes at the pitch the chip sounds (its own key codes, F-numbers and clock, the "
                 "fundamental of the operators heard), a held note's slides and vibrato as pitch bends");
    app.add_option("--loops", line.settings.VgmLoops,
                   "play a VGM's loop section N more times after the whole data, 0 to 1000 (default 0)")
        ->type_name("N")
        ->check(CLI::Range(0u, 1000u).description(""));
    app.add_option("-o,--output-dir", line.plan.OutputDir,
                   "write the outputs into DIR (made when missing) instead of beside each input; a folder's "
                   "files keep their paths below the folder given")
        ->type_name("DIR");
    app.add_flag("-r,--recursive", line.plan.Recursive, "convert the files in a folder's subfolders too");
    app.add_option("-j,--jobs", line.jobs, "conversions at once, 1 to 4096 (default: one a core)")
        ->type_name("N")
        ->check(CLI::Range(1u, 4096u).description(""));
    app.add_option("PATH", line.paths,
                   "register logs or VGM files; folders (their .rgl, .vgm and .vgz files); zip packs (their "
                   "members, into a folder named like the pack)")
        ->required();
    app.set_version_flag("--version", kVersion);
}

}  // namespace

TCliHelp CliHelp() {
    CLI::App app{kSummary, "rgl2mid"};
    TCommandLine line;
    DefineOptions(app, line);
    TCliHelp help;
    help.Summary = kSummary;
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_positional()) {
            help.PathName = option->get_name(true);
            help.PathText = option->get_description();
            continue;
        }
        TOptionHelp entry;
        for (const std::string& name : option->get_snames()) entry.Names.push_back("-" + name);
        for (const std::string& name : option->get_lnames()) entry.Names.push_back("--" + name);
        if (option->get_type_size() != 0) entry.Value = option->get_type_name();
        entry.Text = option->get_description();
        help.Options.push_back(std::move(entry));
    }
    help.Version = kVersion;
    return help;
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    return RunCli(argc, argv, out, err, TTerminal{});
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, const TTerminal& terminal) {
    CLI::App app{kSummary, "rgl2mid"};
    TCommandLine line;
    DefineOptions(app, line);
    batch::TSettings& settings = line.settings;
    const batch::TPlanOptions& plan = line.plan;
    const std::vector<std::string>& paths = line.paths;

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const bool info = e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success);
        app.exit(e, out, err);
        return info ? 0 : 2;
    }
    settings.PanOutput = !line.noPan;

    const std::vector<batch::TJob> batchJobs = batch::PlanBatch(paths, plan);
    const bool several = batchJobs.size() > 1;
    TProgressLine progress(out, err, terminal.ErrIsTerminal && several, terminal.Columns);

    batch::TReport report;
    report.Result = [&](const batch::TJob& job, const batch::TResult& result) {
        progress.Clear();
        switch (result.Outcome) {
            case batch::TResult::TOutcome::Converted:
                out << job.InputName << " -> " << job.MidiFileName;
                if (result.Bank) out << " + " << ChangeFileExt(job.MidiFileName, ".vm3");
                out << '\n';
                progress.Printed();
                if (!result.Notice.empty()) err << job.InputName << ": " << result.Notice << '\n';
                break;
            case batch::TResult::TOutcome::Failed:
            case batch::TResult::TOutcome::Notice:
                err << job.InputName << ": " << result.Message << '\n';
                break;
        }
    };
    report.Progress = [&](const batch::TProgress& p) { progress.Show(p); };
    const batch::TSummary summary = batch::RunBatch(batchJobs, settings, line.jobs, report);
    progress.Clear();
    if (several) {
        char summaryLine[96];
        std::snprintf(summaryLine, sizeof summaryLine, "%zu converted, %zu failed, %.2f s\n", summary.Converted,
                      summary.Failed, summary.Seconds);
        out.flush();
        err << summaryLine;
    }
    return summary.Failed > 0 ? 1 : 0;
}

}  // namespace regmidi
