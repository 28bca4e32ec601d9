// The YM2610 and YM2610B (OPNB, the Neo Geo's): the FM channels and the SSG through the
// OPN decoder, the ADPCM-A sample channels as drum hits; the ADPCM-B channel is counted
// for the notice. See Ym2610.cpp for the registers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/chips/Chip.h"
#include "engine/chips/Opn.h"

namespace regmidi {

class TYm2610Decoder final : public TChipDecoderOf<TYm2610Decoder> {
public:
    // The chip channels in the order of TChipSetup::Channels: six FM slots, then the
    // SSG's A..C. The YM2610B plays its FM channels 0-5 on the six FM slots; the YM2610,
    // whose channels 0 and 3 are not wired to the output, plays its channels 1, 2, 4 and 5
    // on the first four and leaves the last two unused. The ADPCM-A channels play on the
    // percussion channel (TChipSetup::Drums).
    static constexpr TSlot kFmSlot{TSlotKind::Fm, true};
    static constexpr TSlot kSsgSlot{TSlotKind::Tone};
    static constexpr std::array<TSlot, 9> kSlots{kFmSlot, kFmSlot, kFmSlot, kFmSlot, kFmSlot, kFmSlot,
                                                 kSsgSlot, kSsgSlot, kSsgSlot};
    static constexpr std::size_t kFmSlots = 6;
    // The FM channels of the YM2610 (clock bit 31 clear), in slot order.
    static constexpr std::array<std::uint8_t, 4> kYm2610FmChannels{1, 2, 4, 5};

    // setup.Variant: a YM2610B. setup.UnitMultiple: the FM pitch at multiple 1 (extra mode).
    TYm2610Decoder(TChannelRecords records, const TChipSetup& setup);

    // Register reg of port 0 (VGM command 0x58) or port 1 (0x59).
    void Write(std::uint8_t port, std::uint8_t reg, std::uint8_t data) override;
    void LeftOut(std::vector<TLeftOut>& out) const override;
    std::uint64_t DroppedWrites(int slot) const override;

    // The OPN decoder's slot (its FM channel 0-5, or 6-8 for the SSG's A..C) of the given
    // slot; -1 for the YM2610's last two FM slots, which it does not use, and for no slot.
    static int OpnSlot(bool ym2610b, std::size_t slot);

private:
    // The OPN decoder's setup: the MIDI channels by its slots (the YM2610's FM channels 0
    // and 3 with none).
    static TChipSetup OpnSetup(const TChipSetup& setup, std::vector<std::int8_t>& channels);

    void AdpcmA(std::uint8_t reg, std::uint8_t data);  // port 1, 0x00-0x2F
    void AdpcmB(std::uint8_t reg, std::uint8_t data);  // port 0, 0x10-0x1B
    // A key-on of ADPCM-A channel ch (0-5): a hit of its sample.
    void Start(int ch);

    bool ym2610b_;
    std::vector<std::int8_t> opnChannels_;  // what OpnSetup gave the OPN decoder
    TOpnDecoder opn_;
    TDrumHits* drums_;                       // null: the drums are not played
    std::array<std::uint8_t, 0x30> adpcmA_{};  // port 1 0x00-0x2F as last written
    std::uint64_t unplayedStarts_ = 0;       // ADPCM-A starts without a drum channel
    std::uint64_t adpcmBWrites_ = 0;         // writes to the ADPCM-B registers
    bool adpcmBStarted_ = false;             // 0x10 bit 7 was set: the channel played
};

}  // namespace regmidi
