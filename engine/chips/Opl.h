// The OPL family: the YM3526 (OPL), YM3812 (OPL2) and Y8950, nine two-operator FM
// channels on one port, and the YMF262 (OPL3), eighteen on two ports that pair into
// four-operator voices. One decoder for all four, told apart by TOplChip. On each,
// rhythm mode turns channels 6-8 of port 0 into five drums. See Opl.cpp for the
// registers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/chips/Chip.h"

namespace regmidi {

enum class TOplChip : std::uint8_t { Ym3526, Ym3812, Y8950, Ymf262 };

class TOpl final : public TChipDecoderOf<TOpl> {
public:
    static constexpr int kMaxChannels = 18;

    // The chip channels in order: 0..8, on the YMF262 0..17 (port 1's channel n is 9 + n).
    // They keep program 87: no voice is captured.
    static constexpr std::array<TSlot, kMaxChannels> kSlots = [] {
        std::array<TSlot, kMaxChannels> t{};
        for (TSlot& s : t) s = {TSlotKind::Fm, false};
        return t;
    }();
    static constexpr std::span<const TSlot> Slots(TOplChip chip) {
        return std::span<const TSlot>(kSlots).first(chip == TOplChip::Ymf262 ? kMaxChannels : 9);
    }

    // instance: 0 for the first chip of its kind, 1 for the second (a YM3812 of the
    // variant flag plays the first on the left, the second on the right).
    TOpl(TOplChip chip, TChannelRecords records, const TChipSetup& setup);

    void Write(std::uint8_t port, std::uint8_t reg, std::uint8_t data) override;
    void LeftOut(std::vector<TLeftOut>& out) const override;
    std::uint64_t DroppedWrites(int slot) const override;

private:
    // Channel ch's record, or its voice's when ch is the second of a four-operator pair.
    void UpdateChannel(int ch);
    void UpdateAll();
    // The voice whose first channel is ch: note, key, level and pan into ch's record.
    void UpdateVoice(int ch);
    // The channel is the second of a four-operator pair: it plays in its first's voice.
    void Silence(int ch);
    // The drums keyed now (0xBD's key bits, each OR-ed with its channel's key); a drum
    // keyed anew is a hit.
    void UpdateDrums();
    void CountAdpcm(std::uint8_t reg, std::uint8_t data);

    bool Opl3Mode() const;                // YMF262 with NEW set
    bool Rhythm() const;                  // port 0 channels 6-8 play the drums
    bool DrumChannel(int ch) const;
    bool PairSecond(int ch) const;        // the second channel of a four-operator pair
    bool PairFirst(int ch) const;         // the first channel of a four-operator pair
    int VoiceOf(int ch) const { return PairSecond(ch) ? ch - 3 : ch; }
    bool Played(int ch) const { return channels_[static_cast<std::size_t>(ch)] >= 0; }
    std::uint8_t Reg(int ch, std::uint8_t base) const;          // per-channel register base + ch
    std::uint8_t OpReg(int ch, int op, std::uint8_t base) const;  // op 0 (op 1) or 1 (op 2) of ch

    TOplChip chip_;
    int channelCount_;
    std::uint32_t clock_;  // Hz
    std::uint8_t fixedPan_;  // MIDI pan of every channel where the chip has no stereo bits
    std::array<std::int8_t, kMaxChannels> channels_{};  // MIDI channel by chip channel, -1 none
    TDrumHits* drums_;
    TChannelRecords records_;
    std::array<std::array<std::uint8_t, 256>, 2> regs_{};  // data last written, by port and register
    std::array<bool, kMaxChannels> keyed_{};  // the key as the channel's record has it
    std::uint8_t drumKeys_ = 0;               // the drums keyed, as 0xBD's key bits
    std::array<std::uint64_t, kMaxChannels> droppedWrites_{};  // writes of voices without a MIDI channel
    std::uint64_t unplayedStrikes_ = 0;  // writes that struck a drum with no percussion channel
    std::uint64_t adpcmWrites_ = 0;      // Y8950 ADPCM register writes
    bool adpcmStarted_ = false;          // a Y8950 ADPCM sample was started
};

}  // namespace regmidi
