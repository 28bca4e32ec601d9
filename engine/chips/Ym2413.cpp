#include "engine/chips/Ym2413.h"

#include <algorithm>
#include <string>

#include "engine/Fields.h"
#include "engine/PitchTables.h"
#include "engine/chips/FnumberPitch.h"

namespace regmidi {

// YM2413 registers as this decoder reads them (ch = channel 0..8, the address's low
// nibble). Writes to 19-1F, 29-2F and 39-3F land 9 lower, as players render them.
//
//           00 ----xxxx User instrument (instrument 0): modulator multiple (MULT)
//           01 ----xxxx User instrument: carrier multiple (MULT)
//           0E --x----- Rhythm mode: channels 6-8 play the five drums
//              ---x---- Bass drum key
//              ----x--- Snare drum key
//              -----x-- Tom-tom key
//              ------x- Top cymbal key
//              -------x Hi-hat key
//        10-18 xxxxxxxx F-number, bits 7-0
//        20-28 ---x---- Key on
//              ----xxx- Block
//              -------x F-number, bit 8
//        30-38 xxxx---- Instrument: 0 the user instrument, 1-15 the presets
//              ----xxxx Volume: attenuation in 3 dB steps, 0 loudest, 15 silent
//      In rhythm mode, channels 6-8 (their key bits key the drums too):
//           36 ----xxxx Bass drum volume
//           37 xxxx---- Hi-hat volume
//              ----xxxx Snare drum volume
//           38 xxxx---- Tom-tom volume
//              ----xxxx Top cymbal volume
//      Ignored: 02-07 (the user instrument's levels and envelopes: timbre), 0F (test),
//      the sustain bit 5 of 20-28, 40 and above. The VRC7 has channels 0-5 and no rhythm.
namespace {

constexpr std::uint8_t Alias(std::uint8_t reg) {
    const int low = bitfield(reg, 0, 4);
    return reg >= 0x10 && reg < 0x40 && low > 8 ? static_cast<std::uint8_t>(reg - 9) : reg;
}
constexpr int Group(std::uint8_t reg) { return bitfield(reg, 4, 4); }  // 1 F-number, 2 key and block, 3 instrument
constexpr int Channel(std::uint8_t reg) { return bitfield(reg, 0, 4); }
constexpr std::uint8_t Multiple(std::uint8_t data) { return bitfield(data, 0, 4); }
constexpr bool RhythmMode(std::uint8_t data) { return bitfield(data, 5, 1) != 0; }
constexpr std::uint8_t DrumKeys(std::uint8_t data) { return bitfield(data, 0, 5); }
constexpr std::uint8_t FnumberLow(std::uint8_t data) { return data; }
constexpr bool KeyOn(std::uint8_t data) { return bitfield(data, 4, 1) != 0; }
constexpr std::uint8_t Block(std::uint8_t data) { return bitfield(data, 1, 3); }
constexpr std::uint8_t FnumberHigh(std::uint8_t data) { return bitfield(data, 0, 1); }
constexpr std::uint8_t Instrument(std::uint8_t data) { return bitfield(data, 4, 4); }
constexpr std::uint8_t Volume(std::uint8_t data) { return bitfield(data, 0, 4); }

constexpr std::uint8_t kFnumberLow = 0x10, kKeyBlock = 0x20, kInstrumentVolume = 0x30;
constexpr std::uint8_t kRhythm = 0x0E;
constexpr std::uint32_t kSampleDivider = 72;  // the sample rate is clock / 72
constexpr int kFnumberShift = 19;             // a 9-bit F-number
constexpr int kFirstRhythmChannel = 6;
constexpr std::uint8_t kUserProgram = 87;

// The General MIDI program of each instrument (the data byte of the program change):
// the user instrument, then the presets by their names.
constexpr std::array<std::uint8_t, 16> kInstrumentPrograms{
    kUserProgram,  // 0 user instrument
    40,            // 1 violin: Violin
    24,            // 2 guitar: Acoustic Guitar (nylon)
    0,             // 3 piano: Acoustic Grand Piano
    73,            // 4 flute: Flute
    71,            // 5 clarinet: Clarinet
    68,            // 6 oboe: Oboe
    56,            // 7 trumpet: Trumpet
    16,            // 8 organ: Drawbar Organ
    60,            // 9 horn: French Horn
    80,            // 10 synthesizer: Lead 1 (square)
    6,             // 11 harpsichord: Harpsichord
    11,            // 12 vibraphone: Vibraphone
    38,            // 13 synthesizer bass: Synth Bass 1
    32,            // 14 acoustic bass: Acoustic Bass
    27,            // 15 electric guitar: Electric Guitar (clean)
};

// The fundamental of each preset in halves of the F-number's pitch: the operators'
// multiples share 1, but synthesizer bass, whose carrier runs at x1/2.
constexpr std::array<std::uint8_t, 16> kPresetHalves{0, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 2, 2};
constexpr std::uint8_t kVrc7PresetHalves = 2;

// The drums of rhythm mode: key bit in 0x0E, General MIDI key, the channel whose key bit
// keys it too, and where its volume is.
struct TDrum {
    std::uint8_t Bit;
    std::uint8_t Key;
    int Channel;
    std::uint8_t VolumeRegister;
    int VolumeShift;
};
constexpr std::array<TDrum, 5> kDrums{{
    {4, 36, 6, 0x36, 0},  // bass drum
    {3, 38, 7, 0x37, 0},  // snare drum
    {2, 45, 8, 0x38, 4},  // tom-tom
    {1, 49, 8, 0x38, 0},  // top cymbal
    {0, 42, 7, 0x37, 4},  // hi-hat
}};

// A volume (attenuation 0..15) as a MIDI level, as the PSG's amplitude 15 - volume is,
// and 15 as silence.
constexpr std::uint8_t LevelOfVolume(std::uint8_t volume) {
    if (volume >= 15) return 0;
    return LevelTable[static_cast<std::size_t>(std::max(0, 104 - 8 * (15 - volume)))];
}

}  // namespace

TYm2413::TYm2413(TChannelRecords records, const TChipSetup& setup)
    : clock_(setup.Clock),
      vrc7_(setup.Variant),
      channelCount_(setup.Variant ? kVrc7Channels : kChannels),
      drums_(setup.Drums),
      records_(records) {
    channels_.fill(-1);
    for (int ch = 0; ch < channelCount_ && static_cast<std::size_t>(ch) < setup.Channels.size(); ++ch) {
        channels_[static_cast<std::size_t>(ch)] = setup.Channels[static_cast<std::size_t>(ch)];
    }
    for (int ch = 0; ch < channelCount_; ++ch) Update(ch);
}

bool TYm2413::Rhythm() const { return !vrc7_ && RhythmMode(regs_[kRhythm]); }

void TYm2413::Write(std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
    if (port != 0) return;
    reg = Alias(reg);
    if (reg >= 0x40) return;
    const int group = Group(reg);
    const int ch = Channel(reg);
    if (group > 0 && ch >= channelCount_) return;
    const bool wasRhythm = Rhythm();
    regs_[reg] = data;
    if (group == 0) {
        if (reg == 0 || reg == 1) {
            for (int c = 0; c < channelCount_; ++c) Update(c);
        } else if (reg == kRhythm && !vrc7_) {
            if (Rhythm() != wasRhythm) {
                for (int c = kFirstRhythmChannel; c < kChannels; ++c) Update(c);
            }
            UpdateDrums();
        }
        return;
    }
    const bool drumChannel = Rhythm() && ch >= kFirstRhythmChannel;
    if (!Played(ch) && !drumChannel) ++droppedWrites_[static_cast<std::size_t>(ch)];
    Update(ch);
    if (drumChannel && group == 2) UpdateDrums();
}

void TYm2413::Update(int ch) {
    if (!Played(ch)) return;
    const auto c = static_cast<std::size_t>(ch);
    TChannelState& r = records_.Written(channels_[c]);
    const bool key = KeyOn(regs_[kKeyBlock + c]) && !(Rhythm() && ch >= kFirstRhythmChannel);
    if (keyed_[c] && !key) r.Retrigger = true;
    keyed_[c] = key;
    r.KeyOff = !key;
    // A drum channel's registers tune and level its drums: its melodic record waits.
    if (Rhythm() && ch >= kFirstRhythmChannel) return;

    const std::uint8_t instrument = Instrument(regs_[kInstrumentVolume + c]);
    std::uint32_t halves = vrc7_ ? kVrc7PresetHalves : kPresetHalves[instrument];
    if (instrument == 0) {
        halves = FundamentalHalves(std::array<std::uint8_t, 2>{kMultipleHalves[Multiple(regs_[0])],
                                                               kMultipleHalves[Multiple(regs_[1])]});
    }
    const std::uint32_t fnum = FnumberHigh(regs_[kKeyBlock + c]) << 8 | FnumberLow(regs_[kFnumberLow + c]);
    FnumberPitches(r, fnum, Block(regs_[kKeyBlock + c]), clock_, kSampleDivider, kFnumberShift, halves);
    r.Level = LevelOfVolume(Volume(regs_[kInstrumentVolume + c]));
    // The VRC7's presets are its own: they play as the user instrument does.
    const std::uint8_t program = vrc7_ ? kUserProgram : kInstrumentPrograms[instrument];
    if (r.Program != program) {
        r.Program = program;
        r.ProgramPending = true;
    }
}

void TYm2413::UpdateDrums() {
    std::uint8_t keys = 0;
    if (Rhythm()) {
        keys = DrumKeys(regs_[kRhythm]);
        for (const TDrum& d : kDrums) {
            if (KeyOn(regs_[kKeyBlock + static_cast<std::size_t>(d.Channel)])) keys = static_cast<std::uint8_t>(keys | 1u << d.Bit);
        }
    }
    const auto struck = static_cast<std::uint8_t>(keys & ~drumKeys_);
    drumKeys_ = keys;
    bool unplayed = false;
    for (const TDrum& d : kDrums) {
        if (bitfield(struck, d.Bit, 1) == 0) continue;
        const std::uint8_t velocity = LevelOfVolume(bitfield(regs_[d.VolumeRegister], d.VolumeShift, 4));
        if (velocity == 0) continue;
        if (drums_ != nullptr) {
            drums_->Hit(d.Key, velocity);
        } else {
            unplayed = true;
        }
    }
    if (unplayed) ++unplayedStrikes_;
}

std::uint64_t TYm2413::DroppedWrites(int slot) const {
    return slot >= 0 && slot < channelCount_ ? droppedWrites_[static_cast<std::size_t>(slot)] : 0;
}

void TYm2413::LeftOut(std::vector<TLeftOut>& out) const {
    if (unplayedStrikes_ != 0) out.push_back({RhythmText(), unplayedStrikes_});
}

}  // namespace regmidi
