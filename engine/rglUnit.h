// The conversion driver: one register log (RGL) or VGM file in, the MIDI file (and in
// extra mode the voice bank) out, plus the FM and PSG register decoders it feeds. The
// format readers (engine/RglReader.h, engine/VgmReader.h) drive the decoders through
// the sink calls FmWrite, PsgWrite and EndFrame.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/ClockEvent.h"

namespace regmidi {

class TByteSource;
class TFileReader;
struct TFmPitchTable;
struct TPsgPitchTable;

class TrglFormat {
public:
    TrglFormat();
    virtual ~TrglFormat() = default;

    // Converts the register log or VGM file fileName (plain or gzip-compressed, told
    // apart by content) into fileName with the extension ".mid" (and ".vm3" in extra
    // mode); both outputs replace earlier ones only when both are complete. False: the
    // file is neither ("RGL" magic and a whole header, or "Vgm "); nothing was
    // written, and Refusal says which it is. A file that cannot be opened raises
    // EFOpenError, one that cannot be read EInOutError, a damaged gzip stream or VGM
    // header EFormatError, an output that cannot be written EInOutError, each naming the
    // file, what failed and why; any other failure raises Exception with the read-failed
    // text ("ファイルの読み込みに失敗しました") and its cause.
    bool Convert(const std::string& fileName);
    // Convert with the MIDI file named midiFileName (the bank beside it as ".vm3").
    bool Convert(const std::string& fileName, const std::string& midiFileName);
    // Convert of an input that is not a file of its own (a member of a pack): read from
    // input, named inputName in messages, outputs as above.
    bool Convert(TByteSource& input, const std::string& inputName, const std::string& midiFileName);
    // Convert of the file fileName opened already as file (which is read from its start).
    bool Convert(TFileReader& file, const std::string& fileName, const std::string& midiFileName);

    // The outputs of a conversion held in memory.
    struct TOutputImages {
        std::vector<std::uint8_t> Midi;
        std::vector<std::uint8_t> Bank;  // extra mode only
    };
    // Convert of bytes in memory into images in memory; nothing is read or written but
    // the marker file's test. False: not an input of a kind this converter reads.
    // inputName names the input in messages.
    bool ConvertInMemory(std::span<const std::uint8_t> input, TOutputImages& outputs,
                         const std::string& inputName = "");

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
    // The clocks in force: the .rgl ones, or those of the VGM being converted.
    static constexpr std::int64_t kRglFmPitchBase = 194454;  // 1/10000 Hz, a 4 MHz YM2151
    static constexpr std::int32_t kRglPsgClock = 3993600;    // Hz
    std::int32_t PsgClock = kRglPsgClock;  // Hz: a tone period P sounds at PsgClock / (32 P)
    std::int64_t FmPitchBase = kRglFmPitchBase;  // pitch of key code 0 at multiple 1 (1/10000 Hz)
    // The PSG decoder also reads registers 0x10-0x14 (engine/TranslatedWrites.h): a fourth
    // channel D on MIDI channel 13 and the outputs of all four. Set for a VGM whose PSG is
    // an SN76489, whose noise channel plays there; an AY-3-8910 has no such registers.
    bool FourthPsgChannel = false;
    TClockEvent Clock;
    bool PanOutput = true;
    bool IgnoreSoftEnvelope = false;
    std::int32_t BarDelta = 192;  // one bar in 1/96 s

    // Extra mode on whatever the marker file says (the command line's --extra-mode).
    bool ForceExtraMode = false;
    // Folder in which "extramode.txt" switches extra mode on: DefaultMarkerFolder(), the
    // executable's folder in the build tree, the per-user configuration folder installed.
    std::string MarkerFolder;
    // Times a VGM's loop section plays again after the whole data (0: the data once).
    unsigned VgmLoops = 0;
    // After a conversion: empty, or why the input's data stopped before its end (the
    // part before was converted); for a VGM also the chips in it that were not converted
    // (before it, " / " between).
    std::string Notice;
    // After a conversion that returned false: why the input is not one this converter
    // reads (empty, a register log cut inside its header, of no known kind).
    std::string Refusal;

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

    // Steps 2 to 5 of a conversion: the clock reset, with the settings copied in.
    void StartConversion();
    // Where the outputs go: files (the input, when it is a file, must not be one of
    // them), or images in memory.
    struct TDestination {
        std::string midiFileName;
        const std::string* inputFile = nullptr;  // the input's own file
        TOutputImages* images = nullptr;
    };
    // After StartConversion: the input told by its content, read and converted.
    bool ConvertInput(TByteSource& input, const std::string& inputName, const TDestination& destination);
    // The rest of a conversion of an opened reader: outputs begun, the walk, the finish.
    template <class Walk>
    void ConvertOpened(const TDestination& destination, Walk walk);
    void PsgPitch(TChannelState& c);
    // A tone period register (fine when reg is even, coarse when odd) of channel c.
    void PsgPeriod(TChannelState& c, std::uint8_t reg, std::uint8_t data);
    void PsgAmplitude(TChannelState& c, std::uint8_t data);

public:
    // The FM pitch table for FmPitchBase (looked up again when it changes); null when
    // there is none for it and each pitch is to be computed.
    const TFmPitchTable* FmPitches();

private:
    std::shared_ptr<const TFmPitchTable> fmPitches_;
    std::int64_t fmPitchesBase_ = -1;  // the FmPitchBase that fmPitches_ was looked up for
    // The readers' block of input, kept from one conversion to the next.
    std::span<std::uint8_t> ReadBuffer();
    std::unique_ptr<std::uint8_t[]> readBuffer_;
    void PsgMixer(std::uint8_t data);
    // Mixer mode (bit 0 tone off, bit 1 noise off) of one channel.
    static void PsgMode(TChannelState& c, std::uint8_t mode);
    void PsgOutputs(std::uint8_t data);

    static constexpr std::size_t kPsgPeriods = 4096;  // 12-bit tone periods
    std::shared_ptr<const TPsgPitchTable> psgPitches_;  // for psgPitchClock_; null: computed
    std::int32_t psgPitchClock_ = -1;  // the PsgClock that psgPitches_ was looked up for

    std::array<std::uint8_t, 256> fmRegisters_{};  // data last stored for each FM register
    std::array<std::uint8_t, 32> fmStored_{};  // per group, bit ch: register 8g + ch stored since its decode
    std::uint32_t fmStoredGroups_ = 0;          // bit g: fmStored_[g] is not 0
};

// The note of YM2151 key code kc at key fraction 0 and multiple 1 through the FM
// decoder's pitch table for pitch base `base` (1/10000 Hz).
std::uint8_t FmKeyCodeNote(std::int64_t base, std::uint8_t kc);

}  // namespace regmidi
