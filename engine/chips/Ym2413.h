// The YM2413 (OPLL) and its VRC7 variant: nine two-operator FM channels (six on the
// VRC7) playing fifteen fixed instruments or one of the song's own, and on the YM2413 a
// rhythm mode of six channels and five drums. See Ym2413.cpp for the registers.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/chips/Chip.h"

namespace regmidi {

class TYm2413 final : public TChipDecoderOf<TYm2413> {
public:
    static constexpr int kChannels = 9;
    static constexpr int kVrc7Channels = 6;

    // The chip channels 0..8, in order (the VRC7, the variant, plays 0..5). They keep the
    // programs of their instruments: no voice is captured.
    static constexpr std::array<TSlot, kChannels> kSlots{{
        {TSlotKind::Fm}, {TSlotKind::Fm}, {TSlotKind::Fm}, {TSlotKind::Fm}, {TSlotKind::Fm},
        {TSlotKind::Fm}, {TSlotKind::Fm}, {TSlotKind::Fm}, {TSlotKind::Fm},
    }};

    TYm2413(TChannelRecords records, const TChipSetup& setup);

    void Write(std::uint8_t port, std::uint8_t reg, std::uint8_t data) override;
    void LeftOut(std::vector<TLeftOut>& out) const override;
    std::uint64_t DroppedWrites(int slot) const override;

private:
    // The channel's note, key, level and program from its registers, into its record.
    void Update(int ch);
    // The drums keyed now (0x0E's key bits, each OR-ed with its channel's key); a drum
    // keyed anew is a hit.
    void UpdateDrums();
    bool Rhythm() const;
    bool Played(int ch) const { return channels_[static_cast<std::size_t>(ch)] >= 0; }

    std::uint32_t clock_;  // Hz
    bool vrc7_;
    int channelCount_;
    std::array<std::int8_t, kChannels> channels_{};  // MIDI channel by chip channel, -1 none
    TDrumHits* drums_;
    TChannelRecords records_;
    std::array<std::uint8_t, 0x40> regs_{};  // data last written, by register
    std::array<bool, kChannels> keyed_{};    // the key as the channel's record has it
    std::uint8_t drumKeys_ = 0;              // the drums keyed, as 0x0E's key bits
    std::array<std::uint64_t, kChannels> droppedWrites_{};  // writes of channels without a MIDI channel
    std::uint64_t unplayedStrikes_ = 0;  // writes that struck a drum with no percussion channel
};

}  // namespace regmidi
