// The conversion driver: one register log (RGL) or VGM file in, the MIDI file (and in
// extra mode the voice bank) out. The format readers (engine/RglReader.h,
// engine/VgmReader.h) feed it chip writes and frame ends (Write, EndFrame); it hands each
// write to the decoder of its chip (engine/chips/), which the chip table made when the
// file was opened, and flushes the channel records at every frame end.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/ClockEvent.h"
#include "engine/Outputs.h"
#include "engine/ChipTable.h"
#include "engine/Settings.h"
#include "engine/VgmCommands.h"
#include "engine/chips/Ay8910.h"
#include "engine/chips/Ym2151.h"

namespace regmidi {

class TByteSource;
class TVgmReader;
struct TVgmHeader;

class TrglFormat {
public:
    TrglFormat();
    virtual ~TrglFormat() = default;

    // Converts the register log or VGM file fileName (plain or gzip-compressed, told
    // apart by content) into fileName with the extension ".mid" (and ".vm3" in extra
    // mode); both outputs replace earlier ones only when both are complete. False: the
    // file is neither ("RGL" magic and a whole header, or "Vgm "); nothing was
    // written. A file that cannot be opened raises EFOpenError, one that cannot be read
    // EInOutError, a damaged gzip stream or VGM header EFormatError with its message;
    // any other failure after loading raises Exception("ファイルの読み込みに失敗しました").
    bool Convert(const std::string& fileName);
    // Convert with the MIDI file named midiFileName (the bank beside it as ".vm3").
    bool Convert(const std::string& fileName, const std::string& midiFileName);
    // Convert of an input that is not a file of its own (a member of a pack): read from
    // input, named inputName in messages, outputs as above.
    bool Convert(TByteSource& input, const std::string& inputName, const std::string& midiFileName);

    // The outputs of a conversion held in memory.
    using TOutputImages = regmidi::TOutputImages;
    // Convert of bytes in memory into images in memory; nothing is read or written but
    // the marker file's test. False: not an input of a kind this converter reads.
    bool ConvertInMemory(std::span<const std::uint8_t> input, TOutputImages& outputs);

    // Applies one write to the YM2151 / the AY-3-8910 to the current channel records at
    // once: the doors to the register log's two decoders.
    void WriteFmRegister(std::uint8_t reg, std::uint8_t data);
    void WritePsgRegister(std::uint8_t reg, std::uint8_t data);

    // The register sink that the format readers drive. The YM2151 keeps its operator
    // registers (0x30 up) undecoded until something reads them; the channel records come
    // out as WriteFmRegister's would. Writes of a chip that does not play are dropped (a
    // YM2151 or an AY-3-8910 that does not play has no MIDI channel to write).
    void Write(TChipId chip, std::uint8_t instance, std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
        if (chip == TChipId::Ym2151 && instance == 0) {
            ym2151_.Store(reg, data);
            return;
        }
        if (chip == TChipId::Ay8910 && instance == 0) {
            ay8910_.Write(port, reg, data);
            return;
        }
        if (instance >= kInstances) return;
        const auto id = static_cast<std::size_t>(chip);
        if (TChipDecoder* d = decoders_[instance][id]; d != nullptr) {
            d->Write(port, reg, data);
        } else {
            ++undecoded_[id];
        }
    }
    // A fact of the sample data of a chip, for its decoder.
    void Sample(TChipId chip, std::uint8_t instance, const TSampleEvent& event) {
        if (instance >= kInstances) return;
        if (TChipDecoder* d = decoders_[instance][static_cast<std::size_t>(chip)]; d != nullptr) d->Sample(event);
    }
    // The end of a frame: flush it, then advance the clock by frames (0..255).
    // A frame without writes costs only the advance.
    void EndFrame(std::uint8_t frames) {
        ym2151_.DecodeStored();
        if (!frameByFrame_) {
            Clock.FlushWritten();
            Clock.AdvanceFrames(frames);
            return;
        }
        EndFramesOneByOne(frames);
    }

    // The settings of the next conversion, as one value, and set from one.
    TConversionSettings Settings() const;
    void Apply(const TConversionSettings& settings);

    std::int64_t Frequency = 0;     // pitch last computed (1/10000 Hz), working value
    std::int64_t ScaledPeriod = 0;  // PSG tone period x 10000, working value
    // The clocks in force: the .rgl ones, or those of the VGM being converted.
    static constexpr std::int64_t kRglFmPitchBase = regmidi::kRglFmPitchBase;  // 1/10000 Hz, a 4 MHz YM2151
    static constexpr std::int32_t kRglPsgClock = 3993600;    // Hz
    std::int32_t PsgClock = kRglPsgClock;  // Hz: a tone period P sounds at PsgClock / (32 P)
    std::int64_t FmPitchBase = kRglFmPitchBase;  // pitch of key code 0 at multiple 1 (1/10000 Hz)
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
    // FM pitch as the chip sounds it, a held note's moves as pitch bends (--as-heard).
    bool AsHeard = false;
    // After a conversion: empty, or why the input's data stopped before its end (the
    // part before was converted); for a VGM also the chips in it that were not converted
    // (before it, " / " between), and the line of what was left out, each with its
    // count of writes (LeftOutText): chips that do not convert, chip channels with no
    // free MIDI channel, what the decoders left out.
    std::string Notice;
    // After a conversion: the chips of a VGM that were not converted at all (those with
    // writes that the converter does not read, and those that another chip of their kind
    // kept from playing).
    unsigned ChipsNotConverted = 0;

private:
    // Steps 2 to 5 of a conversion: the clock reset, with the settings copied in.
    void StartConversion();
    // After StartConversion: the input told by its content, read and converted into outputs.
    bool ConvertInput(TByteSource& input, const std::string& inputName, TOutputs& outputs);
    // The rest of a conversion of an opened reader: outputs begun, the walk, the list
    // completed and the outputs committed.
    template <class Walk>
    void ConvertOpened(TOutputs& outputs, Walk walk);
    // The chips of the input (clock by TChipId; header: a VGM's, empty for a register log)
    // given their decoders and MIDI channels.
    void OpenChips(const TChipClocks& clocks, const TChipPairs& pairs, const TVgmHeader* header);
    // The notice of a VGM conversion once walked; the chips not converted counted.
    void NoticeAfterWalk(const TChannelAssignment& channels, const TVgmReader& vgm);
    // The texts naming the drums' samples, at tick 0.
    void NameSamples();
    // EndFrame when some decoder is clocked by frames or plays drums: frame by frame.
    void EndFramesOneByOne(std::uint8_t frames);
    // The drum hits of the frame just flushed, and the releases due by it.
    void FlushDrums();
    // The releases of the drums still sounding, at the end.
    void ReleaseDrums();

    // The readers' block of input, kept from one conversion to the next.
    std::span<std::uint8_t> ReadBuffer();
    std::unique_ptr<std::uint8_t[]> readBuffer_;

    TYm2151Decoder ym2151_;
    TAy8910Decoder ay8910_;
    // The decoders of the other chips that play, and by instance and TChipId the one of
    // each (the first YM2151 and AY-3-8910 are the two above).
    std::vector<std::unique_ptr<TChipDecoder>> others_;
    TByChip<TChipDecoder*> decoders_{};
    // The writes handed on for chips without a decoder, by TChipId.
    std::array<std::uint64_t, static_cast<std::size_t>(TChipId::Count)> undecoded_{};
    std::vector<TChipDecoder*> clocked_;  // FrameClocked() decoders
    bool frameByFrame_ = false;           // clocked_ or drums are played
    TDrumHits drums_;
    bool drumsPlayed_ = false;
    std::array<std::uint64_t, 128> drumOffFrame_{};  // frame of each sounding key's release
    std::array<std::uint64_t, 2> drumSounding_{};    // bit per key
};

// The message of every failure after the log is loaded.
inline constexpr const char* kReadFailedText = "ファイルの読み込みに失敗しました";

}  // namespace regmidi
