// The conversion driver: one register log (RGL) in, the MIDI file (and in extra mode
// the voice bank) out, plus the FM and PSG register decoders it feeds.
//
// RGL file: a 256-byte header starting with "RGL", then records to the end of the
// file, dispatched by their second byte:
//   0        2 bytes  count, 0               wait: flush the frame, then advance count frames
//   2        4 bytes  reg, 2, data, device   PSG write when device is 3, else nothing
//   3        2 bytes  any, 3                 nothing
//   1, 4-255 2 bytes  data, reg              FM write of data to reg
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/ClockEvent.h"

namespace regmidi {

class TrglFormat {
public:
    TrglFormat();
    virtual ~TrglFormat() = default;

    // Converts the log fileName into fileName with the extension ".mid" (and ".vm3" in
    // extra mode). False: the file is not a register log (no "RGL" magic, or shorter
    // than its header); nothing was written. A file that cannot be opened raises
    // EFOpenError, one that cannot be read EInOutError; any failure after loading
    // raises Exception("ファイルの読み込みに失敗しました").
    bool Convert(const std::string& fileName);

    // Applies one write to the YM2151 / the PSG to the current channel records.
    void WriteFmRegister(std::uint8_t reg, std::uint8_t data);
    void WritePsgRegister(std::uint8_t reg, std::uint8_t data);

    // The register sink that the format readers drive. FmWrite keeps the operator
    // registers (0x30 up) undecoded until something reads them; the channel records
    // come out as WriteFmRegister's would.
    void FmWrite(std::uint8_t reg, std::uint8_t data) {
        if (reg >= kFirstStoredRegister) {
            StoreFmRegister(reg, data);
        } else {
            WriteFmControlRegister(reg, data);
        }
    }
    void PsgWrite(std::uint8_t reg, std::uint8_t data) { WritePsgRegister(reg, data); }
    // The end of a frame: flush it, then advance the clock by frames (0..255).
    // A frame without writes costs only the advance.
    void EndFrame(std::uint8_t frames) {
        DecodeStoredFmRegisters();
        Clock.FlushWritten();
        Clock.AdvanceFrames(frames);
    }

    std::int64_t Frequency = 0;     // pitch last computed (1/10000 Hz), working value
    std::int64_t ScaledPeriod = 0;  // PSG tone period x 10000, working value
    std::int32_t PsgClock = 3993600;  // Hz
    TClockEvent Clock;
    bool PanOutput = true;
    bool IgnoreSoftEnvelope = false;
    std::int32_t BarDelta = 192;  // one bar in 1/96 s

    // Extra mode on whatever the marker file says (the command line's --extra-mode).
    bool ForceExtraMode = false;
    // Folder in which "extramode.txt" switches extra mode on; the executable's folder.
    std::string MarkerFolder;

private:
    // Registers from 0x30 up only store their fields, so during the record walk their
    // data is kept in the register file and decoded into Cur before anything reads it:
    // at the next flush, or at the key code or connection write of their channel.
    // Register 8g + ch is group g (6 key fractions, 7 ignored, 8..31 operator registers)
    // of channel ch.
    static constexpr std::uint8_t kFirstStoredRegister = 0x30;
    static constexpr std::uint32_t kAllGroups = 0xFFFFFFFF;
    static constexpr std::uint32_t kPitchGroups = 0x00000F40;       // key fraction, detune and multiple
    static constexpr std::uint32_t kTotalLevelGroups = 0x0000F000;  // 12..15
    void StoreFmRegister(std::uint8_t reg, std::uint8_t data) {
        fmRegisters_[reg] = data;
        fmStored_[reg >> 3] |= kChannelBit[reg];
        fmStoredGroups_ |= kGroupBit[reg];
    }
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
    // Decodes into Cur what the channels whose bit is set in channels stored in the
    // given groups (the ignored group 7 is only cleared); the level of a channel follows
    // from total levels among them.
    void DecodeStoredFmRegisters(std::uint8_t channels, std::uint32_t groups) {
        if ((fmStoredGroups_ & groups) != 0) DecodeStoredGroups(channels, fmStoredGroups_ & groups);
    }
    // The same for every channel and group.
    void DecodeStoredFmRegisters() { DecodeStoredFmRegisters(0xFF, kAllGroups); }
    // The decode of the given groups, each of them stored by some channel.
    void DecodeStoredGroups(std::uint8_t channels, std::uint32_t groups);
    // Registers below 0x30: key on/off, connection, key code and the ignored ones.
    void WriteFmControlRegister(std::uint8_t reg, std::uint8_t data);

    // Walks the whole records at the start of data; returns the bytes they take.
    std::size_t WalkRecords(const std::uint8_t* data, std::size_t size);
    void PsgPitch(TChannelState& c);
    void PsgMixer(std::uint8_t data);

    static constexpr std::size_t kPsgPeriods = 4096;  // 12-bit tone periods
    std::vector<std::int64_t> psgPitches_;  // 1/10000 Hz, by period, for psgPitchClock_
    std::vector<std::uint8_t> psgNotes_;
    std::int32_t psgPitchClock_ = 0;

    std::array<std::uint8_t, 256> fmRegisters_{};  // data last stored for each FM register
    std::array<std::uint8_t, 32> fmStored_{};  // per group, bit ch: register 8g + ch stored since its decode
    std::uint32_t fmStoredGroups_ = 0;          // bit g: fmStored_[g] is not 0
};

// The message of every failure after the log is loaded.
inline constexpr const char* kReadFailedText = "ファイルの読み込みに失敗しました";

}  // namespace regmidi
