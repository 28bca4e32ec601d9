// The Game Boy (DMG) sound unit: two pulse channels, the wave channel and the noise as
// notes. See GameBoy.cpp for the registers.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/chips/Chip.h"
#include "engine/chips/ToneChannel.h"

namespace regmidi {

class TGameBoyDecoder final : public TChipDecoderOf<TGameBoyDecoder> {
public:
    // The chip channels in the order of TChipSetup::Channels: pulse 1 (with the sweep),
    // pulse 2, wave, noise.
    static constexpr std::array<TSlot, 4> kSlots{{{TSlotKind::Tone}, {TSlotKind::Tone}, {TSlotKind::Tone},
                                                  {TSlotKind::Noise}}};
    static std::span<const TSlot> Slots() { return kSlots; }

    TGameBoyDecoder(TChannelRecords records, const TChipSetup& setup);

    // Register aa of VGM command 0xB3 (bit 7, the second chip, masked off): 0xFF10 + aa.
    void Write(std::uint8_t port, std::uint8_t reg, std::uint8_t data) override;
    // The frame sequencer runs by the clock (512 Hz on the 4194304 Hz chip): length
    // counters at 256 Hz, the sweep at 128 Hz, envelopes at 64 Hz.
    bool FrameClocked() const override { return true; }
    void FrameEnd() override;
    std::uint64_t DroppedWrites(int slot) const override { return dropped_[slot]; }

private:
    static constexpr int kPulse1 = 0, kPulse2 = 1, kWave = 2, kNoise = 3;

    struct TCounters {
        bool On = false;               // the channel's "on" flag of NR52
        std::uint16_t Length = 0;      // length ticks (1/256 s) left
        std::uint8_t Volume = 0;       // envelope volume 0..15
        std::uint8_t EnvelopeTimer = 0;  // envelope ticks (1/64 s) to the next step
        // The envelope's NRx2 as of the trigger: a later write takes effect at the next one.
        std::uint8_t Envelope = 0;
    };

    // The register aa of field n (0..4) of channel ch: NRx0..NRx4.
    std::uint8_t Reg(int ch, int n) const { return regs_[static_cast<std::size_t>(5 * ch + n)]; }
    std::uint16_t Frequency(int ch) const;
    void SetFrequency(int ch, std::uint16_t x);
    bool DacOn(int ch) const;
    void Trigger(int ch);
    int SweepTarget() const;
    void PowerOff();
    void Step();
    void ClockLengths();
    void ClockSweep();
    void ClockEnvelopes();
    std::uint64_t Divider(int ch) const;  // the tone is the clock / Divider Hz
    // The channel's record brought up to the chip's state; retrigger: a new note.
    void Update(int ch, bool retrigger = false);
    void UpdateAll();

    std::uint32_t clock_;  // Hz
    std::array<TToneExactPitch, 4> exactPitch_{};  // by channel
    TChannelRecords records_;
    std::array<int, 4> channels_{};  // MIDI channel by chip channel, -1 = not played
    TDroppedWrites<kSlots.size()> dropped_;

    std::array<std::uint8_t, 0x17> regs_{};  // NR10-NR52 as last written
    std::array<TCounters, 4> counters_{};
    // Channel 1's sweep: the frequency it steps from, sweep ticks (1/128 s) to the next
    // step, and whether it runs.
    std::uint16_t sweepShadow_ = 0;
    std::uint8_t sweepTimer_ = 0;
    bool sweepOn_ = false;
    // The frame sequencer: its step 0..7, and the time since the last step in 1/60
    // clock cycles (one frame of 1/60 s adds the clock).
    std::uint8_t step_ = 0;
    std::uint64_t sinceStep_ = 0;
};

}  // namespace regmidi
