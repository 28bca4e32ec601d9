#include "cli/CliMain.h"

#include <CLI/CLI.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cli/Batch.h"
#include "platform/GzipSource.h"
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

// CLI11's lines of --help, the names' column padded to the columns a terminal shows
// (a Japanese label takes fewer columns than bytes).
class THelpFormatter : public CLI::Formatter {
public:
    std::string make_option(const CLI::Option* option, bool positional) const override {
        const std::string name = "  " + make_option_name(option, positional) + make_option_opts(option);
        const std::string description = make_option_desc(option);
        const std::size_t width = get_column_width();
        const std::size_t columns = Columns(name);
        std::string out = name + std::string(width > columns ? width - columns : 0, ' ');
        if (!description.empty()) {
            if (columns >= width) out += "\n" + std::string(width, ' ');
            for (const char c : description) {
                out += c;
                if (c == '\n') out += std::string(width, ' ');
            }
        }
        return out + "\n";
    }
};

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

const char* const kVersion = "rgl2mid (regmidi) 1.0a";

// The whole of a stream, up to the largest input the converter takes.
std::vector<std::uint8_t> ReadAll(std::istream& in) {
    std::vector<std::uint8_t> bytes;
    char block[65536];
    while (in.read(block, sizeof block) || in.gcount() > 0) {
        bytes.insert(bytes.end(), block, block + in.gcount());
        if (bytes.size() > TGzipSource::kMaxSize) {
            throw EFormatError(WithCause(Text(TMsg::ReadFailed, {kStandardInputName}), Text(TMsg::StdinTooLarge)));
        }
    }
    if (in.bad()) {
        throw EInOutError(WithCause(Text(TMsg::ReadFailed, {kStandardInputName}), std::strerror(errno)));
    }
    return bytes;
}

// What the command line sets.
struct TCommandLine {
    batch::TSettings settings;
    batch::TPlanOptions plan;
    bool noPan = false;
    bool toStdout = false;
    unsigned jobs = batch::DefaultWorkers();
    std::vector<std::string> paths;
    // The message of the first value an option's check refused, in the catalog's words.
    std::string refusal;
};

// What a number option says of a value out of its range: refused(value, least, most).
using TRefusal = std::function<std::string(const std::string&, const std::string&, const std::string&)>;

// The check of a number option: the value read as the option reads it, in [least, most].
template <typename T>
CLI::Validator NumberCheck(TCommandLine& line, T least, T most, TRefusal refused) {
    return CLI::Validator(
        [&line, least, most, refused = std::move(refused)](std::string& value) {
            T number{};
            if (CLI::detail::lexical_cast(value, number) && number >= least && number <= most) return std::string();
            if (line.refusal.empty()) line.refusal = refused(value, std::to_string(least), std::to_string(most));
            return line.refusal;
        },
        "");
}

// The check of a switch's value (--no-pan=false): one that CLI11 reads as true or false.
CLI::Validator SwitchCheck(TCommandLine& line, TLanguage language, const std::string& option) {
    return CLI::Validator(
        [&line, language, option](std::string& value) {
            bool on = false;
            if (CLI::detail::lexical_cast(value, on)) return std::string();
            if (line.refusal.empty()) line.refusal = Text(language, TMsg::FlagValue, {option, value});
            return line.refusal;
        },
        "");
}

// The options, their help texts and checks, in language: the one definition that
// parsing, --help and the manual page (in English) all read.
void DefineOptions(CLI::App& app, TCommandLine& line, TLanguage language) {
    const auto text = [language](TMsg id) { return Text(language, id); };
    const auto formatter = std::make_shared<THelpFormatter>();
    app.formatter(formatter);
    formatter->label("Usage", text(TMsg::HelpUsage));
    formatter->label("OPTIONS", text(TMsg::HelpOptionsBadge));
    formatter->label("Positionals", text(TMsg::HelpPositionals));
    formatter->label("REQUIRED", text(TMsg::HelpRequired));
    formatter->label("TEXT", text(TMsg::HelpTextType));
    app.option_defaults()->group(text(TMsg::HelpOptions));
    app.set_help_flag("-h,--help", text(TMsg::HelpHelp));
    const auto flag = [&](const std::string& names, bool& value, TMsg help) {
        CLI::Option* option = app.add_flag(names, value, text(help));
        option->check(SwitchCheck(line, language, option->get_name()));
    };
    // --bar-delta's refusal is the converter's own message for a bar length (its range in it).
    const TRefusal barDelta = [language](const std::string& value, const std::string&, const std::string&) {
        return Text(language, TMsg::BarDeltaRange, {value});
    };
    const auto outOf = [language](const char* option) -> TRefusal {
        return [language, option](const std::string& value, const std::string& least, const std::string& most) {
            return Text(language, TMsg::OptionRange, {option, value, least, most});
        };
    };

    app.add_option("--bar-delta", line.settings.BarDelta, text(TMsg::HelpBarDelta))
        ->type_name("N")
        ->check(NumberCheck(line, 1, 32767, barDelta));
    flag("--no-pan", line.noPan, TMsg::HelpNoPan);
    flag("--ignore-soft-envelope", line.settings.IgnoreSoftEnvelope, TMsg::HelpIgnoreSoftEnvelope);
    flag("--extra-mode", line.settings.ForceExtraMode, TMsg::HelpExtraMode);
    flag("--as-heard", line.settings.AsHeard, TMsg::HelpAsHeard);
    app.add_option("--loops", line.settings.VgmLoops, text(TMsg::HelpLoops))
        ->type_name("N")
        ->check(NumberCheck(line, 0u, 1000u, outOf("--loops")));
    app.add_option("-o,--output-dir", line.plan.OutputDir, text(TMsg::HelpOutputDir))->type_name("DIR");
    flag("-r,--recursive", line.plan.Recursive, TMsg::HelpRecursive);
    app.add_option("-j,--jobs", line.jobs, text(TMsg::HelpJobs))
        ->type_name("N")
        ->check(NumberCheck(line, 1u, 4096u, outOf("--jobs")));
    flag("--stdout", line.toStdout, TMsg::HelpStdout);
    app.add_option("PATH", line.paths, text(TMsg::HelpPath))->required();
    app.set_version_flag("--version", kVersion, text(TMsg::HelpVersion));
}

// The message of a usage error that the parser raised, in the catalog's words where
// there are some: what the checks refused, an unknown option, a missing or repeated
// value, no PATH.
std::string UsageError(const CLI::App& app, const TCommandLine& line, const CLI::ParseError& error, TLanguage language) {
    const std::vector<std::string> unknown = app.remaining();
    if (!unknown.empty()) return Text(language, TMsg::UnknownOption, {unknown.front()});
    if (!line.refusal.empty()) return line.refusal;
    const std::string what = error.what();
    if (dynamic_cast<const CLI::RequiredError*>(&error) != nullptr) {
        const CLI::Option* path = app.get_option_no_throw("PATH");
        if (path != nullptr && path->count() == 0) return Text(language, TMsg::NoPath, {path->get_name(true)});
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // The parser names the option first: "--output-dir: 1 required DIR missing".
        for (const CLI::Option* option : app.get_options()) {
            if (what.rfind(option->get_name() + ":", 0) != 0) continue;
            if (option->count() > 1) return Text(language, TMsg::OptionTwice, {option->get_name()});
            return Text(language, TMsg::OptionNeedsValue, {option->get_name(), option->get_type_name()});
        }
    }
    return Text(language, TMsg::UsageUnclear, {what});
}

}  // namespace

TCliHelp CliHelp() { return CliHelp(Language()); }

TCliHelp CliHelp(TLanguage language) {
    CLI::App app{Text(language, TMsg::HelpSummary), "rgl2mid"};
    TCommandLine line;
    DefineOptions(app, line, language);
    TCliHelp help;
    help.Summary = app.get_description();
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
    const TLanguage language = Language();
    CLI::App app{Text(language, TMsg::HelpSummary), "rgl2mid"};
    TCommandLine line;
    DefineOptions(app, line, language);
    batch::TSettings& settings = line.settings;
    const batch::TPlanOptions& plan = line.plan;
    const std::vector<std::string>& paths = line.paths;

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {  // --help, --version
            app.exit(e, out, err);
            return 0;
        }
        err << "rgl2mid: " << UsageError(app, line, e, language) << '\n' << Text(language, TMsg::UsageHint) << '\n';
        return 2;
    }
    settings.PanOutput = !line.noPan;
    batch::TPlanOptions planned = plan;
    if (terminal.Input != nullptr) {
        planned.ReadStandardInput = [&terminal] { return ReadAll(*terminal.Input); };
    }
    if (line.toStdout) {
        if (ExtraModeInForce(settings)) {
            err << "rgl2mid: " << Text(TMsg::StdoutExtraMode) << '\n';
            return 2;
        }
        const std::vector<batch::TJob> jobs = batch::PlanBatch(paths, planned);
        if (jobs.size() != 1) {
            err << "rgl2mid: " << Text(TMsg::StdoutOneInput) << '\n';
            return 2;
        }
        std::vector<std::uint8_t> midi;
        const batch::TResult result = batch::ConvertInMemory(jobs.front(), settings, midi);
        if (result.Outcome != batch::TResult::TOutcome::Converted) {
            err << jobs.front().InputName << ": " << result.Message << '\n';
            return 1;
        }
        out.write(reinterpret_cast<const char*>(midi.data()), static_cast<std::streamsize>(midi.size()));
        out.flush();
        if (!result.Notice.empty()) err << jobs.front().InputName << ": " << result.Notice << '\n';
        if (!out) {
            err << "rgl2mid: " << WithCause(Text(TMsg::StdoutWriteFailed), std::strerror(errno)) << '\n';
            return 1;
        }
        return 0;
    }

    const std::vector<batch::TJob> batchJobs = batch::PlanBatch(paths, planned);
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
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", summary.Seconds);
        out.flush();
        err << Text(TMsg::Summary, {std::to_string(summary.Converted), std::to_string(summary.Failed), seconds}) << '\n';
    }
    return summary.Failed > 0 ? 1 : 0;
}

}  // namespace regmidi
