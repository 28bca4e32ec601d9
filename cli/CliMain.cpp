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

}  // namespace

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    return RunCli(argc, argv, out, err, TTerminal{});
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err, const TTerminal& terminal) {
    CLI::App app{"Converts YM2151 + PSG register logs (.rgl) and VGM rips (.vgm, .vgz) into Standard MIDI Files.",
                 "rgl2mid"};
    batch::TSettings settings;
    batch::TPlanOptions plan;
    bool noPan = false;
    unsigned jobs = batch::DefaultWorkers();
    std::vector<std::string> paths;
    app.add_option("--bar-delta", settings.BarDelta, "delta time of one bar, 1 to 32767 (default 192)")
        ->check(CLI::Range(1, 32767));
    app.add_flag("--no-pan", noPan, "do not emit pan controller changes");
    app.add_flag("--ignore-soft-envelope", settings.IgnoreSoftEnvelope,
                 "carry the channel level in the note velocity instead of expression changes");
    app.add_flag("--extra-mode", settings.ForceExtraMode,
                 "also write the FM voice bank (.vm3); without it extramode.txt beside the program decides");
    app.add_option("--loops", settings.VgmLoops, "plays a VGM's loop section N more times after the whole data (default 0)")
        ->check(CLI::Range(0u, 1000u));
    app.add_option("-o,--output-dir", plan.OutputDir,
                   "write the outputs into DIR (made when missing) instead of beside each input; a folder's "
                   "files keep their paths below the folder given")
        ->type_name("DIR");
    app.add_flag("-r,--recursive", plan.Recursive, "convert the files in a folder's subfolders too");
    app.add_option("-j,--jobs", jobs, "conversions at once, 1 to 4096 (default: one a core)")
        ->type_name("N")
        ->check(CLI::Range(1u, 4096u));
    app.add_option("PATH", paths,
                   "register logs or VGM files; folders (their .rgl, .vgm and .vgz files); zip packs (their "
                   "members, into a folder named like the pack)")
        ->required();
    app.set_version_flag("--version", "rgl2mid (regmidi) 1.0a");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const bool info = e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success);
        app.exit(e, out, err);
        return info ? 0 : 2;
    }
    settings.PanOutput = !noPan;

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
    const batch::TSummary summary = batch::RunBatch(batchJobs, settings, jobs, report);
    progress.Clear();
    if (several) {
        char line[96];
        std::snprintf(line, sizeof line, "%zu converted, %zu failed, %.2f s\n", summary.Converted, summary.Failed,
                      summary.Seconds);
        out.flush();
        err << line;
    }
    return summary.Failed > 0 ? 1 : 0;
}

}  // namespace regmidi
