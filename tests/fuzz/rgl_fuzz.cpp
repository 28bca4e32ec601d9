// libFuzzer target: arbitrary settings and bytes through the whole conversion.
// Input: byte 0 flags (bit 0 pan off, bit 1 ignore the soft envelope, bit 2 extra
// mode, bits 3-4 the VGM loops), bytes 1-2 the bar length (1 + value mod 32767), then
// the input file: a register log or a VGM, plain or gzip-compressed.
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

void Fail(const std::string& what) {
    std::fprintf(stderr, "invariant broken: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::string log = Folder() + "in.rgl", midi = Folder() + "in.mid", bank = Folder() + "in.vm3";
    std::filesystem::remove(midi);
    std::filesystem::remove(bank);
    {
        std::ofstream out(log, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data + 3), static_cast<std::streamsize>(size - 3));
    }
    regmidi::TrglFormat format;
    format.MarkerFolder = Folder() + "no-marker/";
    format.PanOutput = (data[0] & 1) == 0;
    format.IgnoreSoftEnvelope = (data[0] & 2) != 0;
    format.ForceExtraMode = (data[0] & 4) != 0;
    format.BarDelta = 1 + (data[1] << 8 | data[2]) % 32767;
    format.VgmLoops = (data[0] >> 3) & 3;
    bool converted = false;
    try {
        converted = format.Convert(log);
    } catch (const regmidi::EFormatError&) {
        // A damaged gzip stream or VGM header: refused like a file without a magic.
    } catch (const std::exception& e) {
        Fail(std::string("a log in a writable folder raised: ") + e.what());
    }
    if (!converted) {
        if (std::filesystem::exists(midi) || std::filesystem::exists(bank)) Fail("a refused file wrote output");
        return 0;
    }
    if (const std::string p = regmidi::check::MidiFileProblem(Read(midi)); !p.empty()) Fail("MIDI file: " + p);
    if (format.ForceExtraMode) {
        if (const std::string p = regmidi::check::BankFileProblem(Read(bank)); !p.empty()) Fail("bank: " + p);
    } else if (std::filesystem::exists(bank)) {
        Fail("a bank outside extra mode");
    }
    return 0;
}
