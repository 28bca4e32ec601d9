#include "cli/CliMain.h"

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "engine/rglUnit.h"
#include "platform/Platform.h"

namespace regmidi {

namespace {
constexpr const char* kRefusedText = "変換に失敗しました";
}

int RunCli(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
    CLI::App app{"Converts YM2151 + PSG register logs (.rgl) and VGM rips (.vgm, .vgz) into Standard MIDI Files.",
                 "rgl2mid"};
    int barDelta = 192;
    bool noPan = false;
    bool ignoreSoftEnvelope = false;
    bool extraMode = false;
    unsigned loops = 0;
    std::vector<std::string> files;
    app.add_option("--bar-delta", barDelta, "delta time of one bar, 1 to 32767 (default 192)")
        ->check(CLI::Range(1, 32767));
    app.add_flag("--no-pan", noPan, "do not emit pan controller changes");
    app.add_flag("--ignore-soft-envelope", ignoreSoftEnvelope,
                 "carry the channel level in the note velocity instead of expression changes");
    app.add_flag("--extra-mode", extraMode,
                 "also write the FM voice bank (.vm3); without it extramode.txt beside the program decides");
    app.add_option("--loops", loops, "plays a VGM's loop section N more times after the whole data (default 0)")
        ->check(CLI::Range(0u, 1000u));
    app.add_option("FILE", files, "register logs or VGM files to convert; outputs are written beside each")->required();
    app.set_version_flag("--version", "rgl2mid (regmidi) 1.0a");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const bool info = e.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success);
        app.exit(e, out, err);
        return info ? 0 : 2;
    }

    TrglFormat format;
    format.BarDelta = barDelta;
    format.PanOutput = !noPan;
    format.IgnoreSoftEnvelope = ignoreSoftEnvelope;
    format.ForceExtraMode = extraMode;
    format.VgmLoops = loops;

    int status = 0;
    for (const std::string& file : files) {
        try {
            if (format.Convert(file)) {
                const std::string midi = ChangeFileExt(file, ".mid");
                out << file << " -> " << midi;
                if (format.Clock.ExtraMode) out << " + " << ChangeFileExt(midi, ".vm3");
                out << '\n';
                if (!format.Notice.empty()) err << file << ": " << format.Notice << '\n';
            } else {
                err << file << ": " << kRefusedText << '\n';
                status = 1;
            }
        } catch (const std::exception& e) {
            err << file << ": " << e.what() << '\n';
            status = 1;
        }
    }
    return status;
}

}  // namespace regmidi
