// libFuzzer target: arbitrary settings and bytes through the whole conversion, by way of
// real files (written, synced, renamed). The input's layout is in tests/fuzz/FuzzInput.h.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/rglUnit.h"
#include "platform/Platform.h"
#include "tests/ScratchDir.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/OutputChecks.h"

namespace {

const std::string& Folder() {
    static const regmidi::test::ScratchDir scratch;  // removed at the end of the run
    static const std::string folder = scratch.Folder();
    return folder;
}

std::vector<std::uint8_t> Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < regmidi::fuzz::kSettingBytes) return 0;
    const std::string log = Folder() + "in.rgl", midi = Folder() + "in.mid", bank = Folder() + "in.vm3";
    std::filesystem::remove(midi);
    std::filesystem::remove(bank);
    {
        std::ofstream out(log, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + regmidi::fuzz::kSettingBytes),
                  static_cast<std::streamsize>(size - regmidi::fuzz::kSettingBytes));
    }
    regmidi::TrglFormat format;
    format.Settings.MarkerFolder = Folder() + "no-marker/";
    regmidi::fuzz::ApplySettings(format, data);
    bool converted = false;
    try {
        converted = format.Convert(log);
    } catch (const regmidi::EFormatError&) {
        // A damaged gzip stream or VGM header: refused like a file without a magic.
    } catch (const std::exception& e) {
        regmidi::fuzz::Fail(std::string("a log in a writable folder raised: ") + e.what());
    }
    if (!converted) {
        if (std::filesystem::exists(midi) || std::filesystem::exists(bank)) regmidi::fuzz::Fail("a refused file wrote output");
        return 0;
    }
    if (const std::string p = regmidi::check::MidiFileProblem(Read(midi)); !p.empty()) regmidi::fuzz::Fail("MIDI file: " + p);
    if (format.Settings.ForceExtraMode) {
        if (const std::string p = regmidi::check::BankFileProblem(Read(bank)); !p.empty()) regmidi::fuzz::Fail("bank: " + p);
    } else if (std::filesystem::exists(bank)) {
        regmidi::fuzz::Fail("a bank outside extra mode");
    }
    return 0;
}
