// libFuzzer target: arbitrary settings and bytes through a whole conversion held in
// memory, so that a run costs the conversion and nothing of the file system. The input's
// layout is in tests/fuzz/FuzzInput.h.
#include <span>
#include <string>

#include "engine/rglUnit.h"
#include "platform/Platform.h"
#include "tests/fuzz/FuzzInput.h"
#include "tests/fuzz/OutputChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < regmidi::fuzz::kSettingBytes) return 0;
    static regmidi::TrglFormat format;  // reused, as the dialog reuses its converter
    format.Settings.MarkerFolder = "/nonexistent/regmidi-fuzz/";
    regmidi::fuzz::ApplySettings(format, data);
    regmidi::TrglFormat::TOutputImages images;
    bool converted = false;
    try {
        converted = format.ConvertInMemory(std::span<const std::uint8_t>(data + regmidi::fuzz::kSettingBytes, size - regmidi::fuzz::kSettingBytes), images);
    } catch (const regmidi::EFormatError&) {
        // A damaged gzip stream or VGM header: refused like a file without a magic.
    } catch (const std::exception& e) {
        regmidi::fuzz::Fail(std::string("a conversion in memory raised: ") + e.what());
    }
    if (!converted) {
        if (!images.Midi.empty() || !images.Bank.empty()) regmidi::fuzz::Fail("a refused input gave output");
        return 0;
    }
    if (const std::string p = regmidi::check::MidiFileProblem(images.Midi); !p.empty()) regmidi::fuzz::Fail("MIDI file: " + p);
    if (format.Settings.ForceExtraMode) {
        if (const std::string p = regmidi::check::BankFileProblem(images.Bank); !p.empty()) regmidi::fuzz::Fail("bank: " + p);
    } else if (!images.Bank.empty()) {
        regmidi::fuzz::Fail("a bank outside extra mode");
    }
    return 0;
}
