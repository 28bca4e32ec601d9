// The YM2151 (OPM) decoder: eight FM channels, each on a MIDI channel of its own.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "engine/chips/Chip.h"
#include "engine/Fields.h"
#include "engine/chips/FmChannel.h"

namespace regmidi {

class TYm2151Decoder final : public TChipDecoderOf<TYm2151Decoder> {
public:
    static constexpr int kChannels = 8;

    // Channels 0..7 on MIDI channels 0..7 at the register log's pitch base until Open.
    explicit TYm2151Decoder(TChannelRecords records);
    // Opened for the chip of the setup (Open(setup)).
    TYm2151Decoder(TChannelRecords records, const TChipSetup& setup) : TYm2151Decoder(records) { Open(setup); }

    // A new conversion: the MIDI channels of its eight channels (setup.Channels), pitch
    // base (1/10000 Hz, key code 0 at multiple 1), whether the pitch is taken at
    // multiple 1 (extra mode), and whether bit 7 of the key register is ignored as the
    // chip does (else it releases every slot, as the register log has it); nothing
    // stored is left over. As heard (setup.AsHeard), the pitch is the chip's at
    // setup.Clock (Hz).
    void Open(const TChipSetup& setup, std::int64_t pitchBase, bool unitMultiple, bool keyBit7Ignored);
    // Open for the chip of the setup: the pitch base of its clock, multiple 1 in extra
    // mode (setup.UnitMultiple), bit 7 of the key register as the chip has it where the
    // writes start from its reset (a VGM rip); a register log's 4 MHz board releases
    // every slot on it.
    void Open(const TChipSetup& setup) {
        Open(setup, Ym2151PitchBase(setup.Clock), setup.UnitMultiple, setup.FromReset);
    }

    // A write. The operator registers (0x30 up) are only kept until something reads
    // them (a key code write, the connection, the frame's end); the channel records come
    // out as if each write were decoded at once.
    void Write(std::uint8_t /*port*/, std::uint8_t reg, std::uint8_t data) override {
        if (droppedMask_ != 0) CountDropped(reg, data);
        Keep(reg, data);
    }
    // The pitch of key code 0 at multiple 1 (1/10000 Hz) for the clock in force.
    std::int64_t PitchBase() const { return pitch_.Base(); }
    // The same for a run of writes, the most frequent case in a tight loop.
    void WriteRun(const TWriteRun& run) override {
        if (droppedMask_ != 0) {
            TChipDecoderOf::WriteRun(run);
            return;
        }
        const std::uint8_t* at = run.Bytes;
        const std::uint8_t* const end = at + run.Count * run.Stride;
        const std::size_t stride = run.Stride, regAt = run.RegAt, dataAt = run.DataAt;
        for (; at != end; at += stride) Keep(at[regAt], at[dataAt]);
    }
    // Decodes everything stored.
    void FrameEnd() override { DecodeStored(0xFF, kAllGroups); }
    bool KeepsWrites() const override { return true; }
    std::uint64_t DroppedWrites(int slot) const override { return dropped_[static_cast<std::size_t>(slot)]; }

    // The pitch last computed (1/10000 Hz), a working value.
    std::int64_t Frequency = 0;

    struct Fields;  // the field decoders of the register map

private:
    // Register 8g + ch is group g (6 key fractions, 7 ignored, 8..31 operator registers)
    // of channel ch.
    static constexpr std::uint8_t kFirstStoredRegister = 0x30;
    static constexpr std::uint32_t kAllGroups = 0xFFFFFFFF;
    static constexpr std::uint32_t kPitchGroups = 0x00000F40;       // key fraction, detune and multiple
    static constexpr std::uint32_t kTotalLevelGroups = 0x0000F000;  // 12..15
    // By register: the bit of its group, the bit of its channel (shifts by a count that
    // the record brings cost more than a table).
    static constexpr std::array<std::uint32_t, 256> kGroupBit = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::size_t reg = 0; reg < t.size(); ++reg) t[reg] = std::uint32_t{1} << (reg >> 3);
        return t;
    }();
    static constexpr std::array<std::uint8_t, 256> kChannelBit = [] {
        std::array<std::uint8_t, 256> t{};
        for (std::size_t reg = 0; reg < t.size(); ++reg) t[reg] = static_cast<std::uint8_t>(1u << (reg & 7));
        return t;
    }();

    // A write but for the count of dropped writes: an operator register stored, another
    // decoded at once.
    void Keep(std::uint8_t reg, std::uint8_t data) {
        if (reg >= kFirstStoredRegister) {
            StoreRegister(reg, data);
        } else {
            WriteControlRegister(reg, data);
        }
    }
    void StoreRegister(std::uint8_t reg, std::uint8_t data) {
        registers_[reg] = data;
        stored_[reg >> 3] |= kChannelBit[reg];
        storedGroups_ |= kGroupBit[reg];
    }
    // Decodes what the channels whose bit is set stored in the given groups (the ignored
    // group 7 is only cleared); the level of a channel follows from total levels among them.
    void DecodeStored(std::uint8_t channels, std::uint32_t groups) {
        if ((storedGroups_ & groups) != 0) DecodeStoredGroups(channels, storedGroups_ & groups);
    }
    void DecodeStoredGroups(std::uint8_t channels, std::uint32_t groups);
    // Registers below 0x30: key on/off, connection, key code and the ignored ones.
    void WriteControlRegister(std::uint8_t reg, std::uint8_t data);
    // The record of chip channel ch (0..7), marked as written; a channel without a MIDI
    // channel writes a record of its own that nothing reads.
    TChannelState& Channel(int ch) {
        records_.MarkWritten(midiBit_[static_cast<std::size_t>(ch)]);
        return *record_[static_cast<std::size_t>(ch)];
    }
    // The chip channels' records and MIDI channel bits by the channel numbers given.
    void Assign(std::span<const std::int8_t> channels);
    // Counts a write to the channels that found no free MIDI channel.
    void CountDropped(std::uint8_t reg, std::uint8_t data);

    TChannelRecords records_;
    TChannelState unplayed_;
    std::uint8_t droppedMask_ = 0;                    // bit ch: chip channel ch found no free MIDI channel
    std::array<std::uint64_t, kChannels> dropped_{};  // writes to those channels (Write's)
    std::array<TChannelState*, kChannels> record_{};  // by chip channel
    std::array<std::uint16_t, kChannels> midiBit_{};  // by chip channel; 0 when not played
    std::array<std::uint16_t, 256> midiBits_{};       // by a set of chip channels (bit ch)
    TFmPitch pitch_;
    bool unitMultiple_ = false;
    bool asHeard_ = false;                 // pitch as the chip sounds it (engine/HeardPitch.h)
    std::int32_t clockOffset_ = 0;  // as heard: the clock's move of every key code (2^-20 semitone)
    std::uint8_t keyMask_ = 0xFF;  // kept of a key register write's data
    std::array<std::uint8_t, 256> registers_{};  // data last stored for each register
    std::array<std::uint8_t, 32> stored_{};      // per group, bit ch: register 8g + ch stored since its decode
    std::uint32_t storedGroups_ = 0;             // bit g: stored_[g] is not 0
};

}  // namespace regmidi
