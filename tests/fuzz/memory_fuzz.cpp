// libFuzzer target: arbitrary settings and bytes through a whole conversion held in
// memory, so that a run costs the conversion and nothing of the file system.
// Input: byte 0 flags (bit 0 pan off, bit 1 ignore the soft envelope, bit 2 extra
// mode, bits 3-4 the VGM loops), bytes 1-2 the bar length (1 + value mod 32767), then
// the input: a register log or a VGM, plain or gzip-compressed.
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>

#include "engine/rglUnit.h"
#include "platform/Platform.h"
#include "tests/fuzz/OutputChecks.h"

namespace {

void Fail(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    static regmidi::TrglFormat format;  // reused, as the dialog reuses its converter
    format.MarkerFolder = "/nonexistent/regmidi-fuzz/";
    format.PanOutput = (data[0] & 1) == 0;
    format.IgnoreSoftEnvelope = (data[0] & 2) != 0;
    format.ForceExtraMode = (data[0] & 4) != 0;
    format.VgmLoops = (data[0] >> 3) & 3;
    format.BarDelta = 1 + (data[1] << 8 | data[2]) % 32767;
    regmidi::TrglFormat::TOutputImages images;
    bool converted = false;
    try {
        converted = format.ConvertInMemory(std::span<const std::uint8_t>(data + 3, size - 3), images);
    } catch (const regmidi::EFormatError&) {
        // A damaged gzip stream or VGM header: refused like a file without a magic.
    } catch (const std::exception& e) {
        Fail(std::string("a conversion in memory raised: ") + e.what());
    }
    if (!converted) {
        if (!images.Midi.empty() || !images.Bank.empty()) Fail("a refused input gave output");
        return 0;
    }
    if (const std::string p = regmidi::check::MidiFileProblem(images.Midi); !p.empty()) Fail("MIDI file: " + p);
    if (format.ForceExtraMode) {
        if (const std::string p = regmidi::check::BankFileProblem(images.Bank); !p.empty()) Fail("bank: " + p);
    } else if (!images.Bank.empty()) {
        Fail("a bank outside extra mode");
    }
    return 0;
}
