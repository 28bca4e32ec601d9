#include "engine/chips/K051649.h"

#include <algorithm>

#include "engine/Fields.h"
#include "engine/PitchTables.h"
#include "engine/chips/TonePitch.h"

namespace regmidi {

// K051649 (SCC) registers as VGM 0xD2 pp aa dd gives them, channels 0..4:
//
//   port 0  aa 0x00-0x7F  xxxxxxxx  Waveform RAM: channel aa >> 5, sample aa & 0x1F (signed);
//                                   0x60-0x7F is the one waveform of channels 3 and 4
//   port 1  aa 0-9 even   xxxxxxxx  Period bits 7-0 of channel aa >> 1
//           aa 0-9 odd    ----xxxx  Period bits 11-8; the tone is clock / (16 x (period + 1))
//   port 2  aa 0-4        ----xxxx  Volume of channel aa: linear, 15 loudest, 0 silent
//   port 3                ---xxxxx  Key: bit n makes channel n sound
//   port 4  aa 0x00-0x9F  xxxxxxxx  Waveform RAM of the K052539 (SCC+): a waveform for
//                                   each channel, channel 4's at 0x80-0x9F
//   port 5                          Test register
//
// A channel sounds while keyed, at a volume above 0 and a period of 9 or more (the chip
// halts a channel below). There is no trigger: a period write changes only the pitch. The
// waveforms, shared or not, make the timbre: every channel plays one program, so the
// waveform RAM (ports 0 and 4) and the test register change no note.
namespace {

constexpr std::uint8_t kPeriodPort = 1;
constexpr std::uint8_t kVolumePort = 2;
constexpr std::uint8_t kKeyPort = 3;
constexpr std::uint8_t kPeriodRegisters = 10;

constexpr int PeriodChannel(std::uint8_t reg) { return reg >> 1; }
constexpr bool PeriodHighByte(std::uint8_t reg) { return bitfield(reg, 0, 1) != 0; }
constexpr std::uint8_t PeriodHigh(std::uint8_t data) { return bitfield(data, 0, 4); }
constexpr std::uint8_t Volume(std::uint8_t data) { return bitfield(data, 0, 4); }
constexpr bool Keyed(std::uint8_t key, int ch) { return bitfield(key, ch, 1) != 0; }

constexpr std::uint16_t kLowestPeriod = 9;  // the chip halts a channel below this period
constexpr std::uint8_t kToneOnly = 2;       // PSG mixer mode of a tone channel

}  // namespace

TK051649Decoder::TK051649Decoder(TChannelRecords records, const TChipSetup& setup)
    : records_(records), clock_(setup.Clock), dropped_(setup.Channels) {
    for (std::size_t i = 0; i < midi_.size(); ++i) {
        const int ch = i < setup.Channels.size() ? setup.Channels[i] : -1;
        midi_[i] = static_cast<std::int8_t>(ch >= 0 && ch < kMidiChannels ? ch : -1);
    }
}

void TK051649Decoder::Write(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
    if (port == kPeriodPort && reg < kPeriodRegisters) {
        const int ch = PeriodChannel(reg);
        dropped_.Count(ch);
        std::uint16_t& p = period_[static_cast<std::size_t>(ch)];
        p = PeriodHighByte(reg) ? static_cast<std::uint16_t>(PeriodHigh(data) << 8 | (p & 0x0FF))
                                : static_cast<std::uint16_t>((p & 0xF00) | data);
        Render(ch);
    } else if (port == kVolumePort && reg < kChannels) {
        dropped_.Count(reg);
        volume_[reg] = Volume(data);
        Render(reg);
    } else if (port == kKeyPort) {
        const std::uint8_t changed = static_cast<std::uint8_t>((key_ ^ data) & 0x1F);
        key_ = data;
        for (int ch = 0; ch < kChannels; ++ch) {
            if (!Keyed(changed, ch)) continue;
            dropped_.Count(ch);
            Render(ch);
        }
    }
}

void TK051649Decoder::Render(int ch) {
    const auto c = static_cast<std::size_t>(ch);
    const std::uint16_t period = period_[c];
    const std::uint8_t volume = volume_[c];
    const bool audible = Keyed(key_, ch) && volume > 0 && period >= kLowestPeriod;
    const bool started = audible && !audible_[c];
    audible_[c] = audible;
    if (midi_[c] < 0) return;
    TChannelState& r = records_.Written(midi_[c]);
    // A start within the frame restarts a note that the last flush saw sounding.
    if (started) r.Retrigger = true;
    const std::uint64_t divider = 16 * (std::uint64_t{period} + 1);
    TonePitches(r, ToneNoteOf(SoundingTonePitch(clock_, divider)), exactPitch_[c](clock_, divider));
    r.KeyOff = !audible;
    r.Algorithm = kToneOnly;
    // A silent channel keeps its last level; it changes with its next sound. The levels
    // are the PSG's of the same 4-bit volume.
    if (audible) {
        r.PsgVolume = volume;
        r.Level = LevelTable[static_cast<std::size_t>(std::max(0, 104 - 8 * volume))];
    }
    if (r.Program != kProgram) {
        r.Program = kProgram;
        r.ProgramPending = true;
    }
}

}  // namespace regmidi
