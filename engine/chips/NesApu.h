// The NES APU (2A03): two pulse channels, the triangle and the noise as notes, the DMC's
// samples as drum hits. See NesApu.cpp for the registers.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "engine/chips/Chip.h"
#include "engine/chips/ToneChannel.h"

namespace regmidi {

class TNesApuDecoder final : public TChipDecoderOf<TNesApuDecoder> {
public:
    // The chip channels in the order of TChipSetup::Channels: pulse 1, pulse 2, triangle,
    // noise. The DMC plays on the percussion channel (TChipSetup::Drums).
    static constexpr std::array<TSlot, 4> kSlots{{{TSlotKind::Tone}, {TSlotKind::Tone}, {TSlotKind::Tone},
                                                  {TSlotKind::Noise}}};
    static std::span<const TSlot> Slots() { return kSlots; }

    TNesApuDecoder(TChannelRecords records, const TChipSetup& setup);

    // Register aa of VGM command 0xB4 (bit 7, the second chip, masked off): 0x00-0x17
    // are $4000-$4017, 0x20-0x7F the FDS.
    void Write(std::uint8_t port, std::uint8_t reg, std::uint8_t data) override;
    // The frame counter runs by the clock: length counters, envelopes, the triangle's
    // linear counter, the sweeps and the DMC's sample time advance by one frame.
    bool FrameClocked() const override { return true; }
    void FrameEnd() override;
    void LeftOut(std::vector<TLeftOut>& out) const override;
    std::uint64_t DroppedWrites(int slot) const override { return dropped_[slot]; }

private:
    static constexpr int kPulse1 = 0, kPulse2 = 1, kTriangle = 2, kNoise = 3;

    // A channel's counters, as the frame counter steps them.
    struct TCounters {
        std::uint8_t Length = 0;        // half frames left; 0 = silent
        bool EnvelopeStart = false;     // restart the envelope at the next quarter frame
        std::uint8_t EnvelopeDivider = 0;  // quarter frames to the next decay step
        std::uint8_t Decay = 0;         // envelope level 0..15
        std::uint8_t SweepDivider = 0;  // half frames to the next sweep step
        bool SweepReload = false;
        std::uint8_t Linear = 0;        // triangle: quarter frames left
        bool LinearReload = false;
    };

    void WriteEnables(std::uint8_t data);
    void Trigger(int ch, std::uint8_t data);
    void QuarterFrame();
    void HalfFrame();
    void Step();
    // The timer period t (11 bits) of a pulse or the triangle.
    std::uint16_t Timer(int ch) const;
    void SetTimer(int ch, std::uint16_t t);
    bool PulseMuted(int ch) const;
    std::uint8_t Volume(int ch) const;
    std::uint64_t Divider(int ch) const;  // the tone is the clock / Divider Hz
    // The channel's record brought up to the chip's state; retrigger: a new note.
    void Update(int ch, bool retrigger = false);
    void UpdateAll();

    std::uint32_t clock_;  // CPU Hz
    std::array<TToneExactPitch, 4> exactPitch_{};  // by channel
    bool pal_;             // the PAL chip's tables and frame counter
    TChannelRecords records_;
    TDrumHits* drums_;
    std::array<int, 4> channels_{};  // MIDI channel by chip channel, -1 = not played
    TDroppedWrites<kSlots.size()> dropped_;

    std::array<std::uint8_t, 0x18> regs_{};  // $4000-$4017 as last written
    std::array<TCounters, 4> counters_{};
    // $4015 bits 3-0: the channels that may sound. A player resets the APU with the four
    // enabled (and the DMC off), and rips that never write $4015 rely on it.
    std::uint8_t enabled_ = 0x0F;
    // The frame counter: steps taken in its sequence, and the time since the last step in
    // 1/60 of a half CPU cycle (one frame of 1/60 s adds 2 x clock of these).
    std::uint8_t step_ = 0;
    std::uint64_t sinceStep_ = 0;
    // The DMC: the time left of its sample (the same units), 0 = idle, and whether it loops.
    std::uint64_t sampleLeft_ = 0;
    bool sampleLoops_ = false;

    std::uint64_t directWrites_ = 0;   // $4011 writes
    std::uint64_t unplayedSamples_ = 0;  // DMC starts without a drum channel
    std::uint64_t fdsWrites_ = 0;
};

}  // namespace regmidi
