// The conversion driver: one register log (RGL) or VGM file in, the MIDI file (and in
// extra mode the voice bank) out. The format readers (engine/RglReader.h,
// engine/VgmReader.h) feed it chip writes and frame ends (Write, EndFrame); it hands each
// write to the decoder of its chip (engine/chips/), which the chip table's factory made
// when the file was opened, and at every frame end has the decoders turn the frame's
// writes into channel records, which it flushes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "engine/ClockEvent.h"
#include "engine/Outputs.h"
#include "engine/ChannelTable.h"
#include "engine/Settings.h"
#include "engine/VgmCommands.h"

namespace regmidi {

class TByteSource;
class TFileReader;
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
    using TOutputImages = regmidi::TOutputImages;
    // Convert of bytes in memory into images in memory; nothing is read or written but
    // the marker file's test. False: not an input of a kind this converter reads.
    // inputName names the input in messages.
    bool ConvertInMemory(std::span<const std::uint8_t> input, TOutputImages& outputs,
                         const std::string& inputName = "");

    // The register sink that the format readers drive: each write goes to the decoder
    // of its chip, which keeps it until the frame ends. Writes of a chip that does not
    // play are dropped (it has no MIDI channel to write).
    void Write(TChipId chip, std::uint8_t instance, std::uint8_t port, std::uint8_t reg, std::uint8_t data) {
        if (instance >= kInstances) return;
        const auto id = static_cast<std::size_t>(chip);
        if (TChipDecoder* d = decoders_[instance][id]; d != nullptr) {
            d->Write(port, reg, data);
        } else {
            ++undecoded_[id];
        }
    }
    // A run of writes to one chip, as Write of each in turn.
    void WriteRun(TChipId chip, std::uint8_t instance, const TWriteRun& run) {
        if (instance >= kInstances) return;
        const auto id = static_cast<std::size_t>(chip);
        if (TChipDecoder* d = decoders_[instance][id]; d != nullptr) {
            d->WriteRun(run);
        } else {
            undecoded_[id] += run.Count;
        }
    }
    // A fact of the sample data of a chip, for its decoder.
    void Sample(TChipId chip, std::uint8_t instance, const TSampleEvent& event) {
        if (instance >= kInstances) return;
        if (TChipDecoder* d = decoders_[instance][static_cast<std::size_t>(chip)]; d != nullptr) d->Sample(event);
    }
    // The end of a frame: each decoder turns the frame's writes into channel records,
    // the written channels are flushed, and the clock advances by frames (0..255). A
    // frame without writes costs only the advance, but where a decoder is clocked by
    // frames or drums are played, which go frame by frame.
    void EndFrame(std::uint8_t frames) {
        if (!frameByFrame_) {
            for (TChipDecoder* d : frameEnds_) d->FrameEnd();
            Clock.FlushWritten();
            Clock.AdvanceFrames(frames);
            return;
        }
        EndFramesOneByOne(frames);
    }

    // The settings of the next conversion: the one value that the front end builds and
    // every part of the conversion reads (it is not copied).
    TConversionSettings Settings;
    TClockEvent Clock;
    // After a conversion: empty, or why the input's data stopped before its end (the
    // part before was converted); for a VGM also the chips in it that were not converted
    // (before it, " / " between), and the line of what was left out, each with its
    // count of writes (LeftOutText): chips that do not convert, chip channels with no
    // free MIDI channel, what the decoders left out.
    std::string Notice;
    // After a conversion that returned false: why the input is not one this converter
    // reads (empty, a register log cut inside its header, of no known kind).
    std::string Refusal;
    // After a conversion: the chips of a VGM that were not converted at all (those with
    // writes that the converter does not read, and those that another chip of their kind
    // kept from playing).
    unsigned ChipsNotConverted = 0;
    // After a conversion: the decoder of the chip of the given kind and instance, null
    // when it did not play.
    const TChipDecoder* Decoder(TChipId chip, int instance = 0) const {
        return decoders_[static_cast<std::size_t>(instance)][static_cast<std::size_t>(chip)];
    }

private:
    // A conversion's start: its messages cleared, its bar length checked.
    void StartConversion();
    // After StartConversion: the input told by its content, read and converted into outputs.
    bool ConvertInput(TByteSource& input, const std::string& inputName, TOutputs& outputs);
    // The rest of a conversion of an opened reader: outputs begun, the walk, the list
    // completed and the outputs committed.
    template <class Walk>
    void ConvertOpened(TOutputs& outputs, Walk walk);
    // The clock started at the settings, and the chips of the input (clock by TChipId;
    // header: a VGM's, null for a register log) given their decoders and MIDI channels.
    void OpenChips(const TChipClocks& clocks, const TChipPairs& pairs, const TVgmHeader* header);
    // The notice of a VGM conversion once walked; the chips not converted counted.
    void NoticeAfterWalk(const TChannelAssignment& channels, const TVgmReader& vgm);
    // The texts naming the drums' samples, at tick 0.
    void NameSamples();
    // EndFrame when some decoder is clocked by frames or plays drums: frame by frame.
    void EndFramesOneByOne(std::uint8_t frames);

    // The readers' block of input, kept from one conversion to the next.
    std::span<std::uint8_t> ReadBuffer();
    std::unique_ptr<std::uint8_t[]> readBuffer_;

    // The decoders of the chips that play, those with something to do at a frame's end
    // in the chip table's order, and by instance and TChipId the one of each.
    std::vector<std::unique_ptr<TChipDecoder>> owned_;
    std::vector<TChipDecoder*> frameEnds_;
    TByChip<TChipDecoder*> decoders_{};
    // The writes handed on for chips without a decoder, by TChipId.
    std::array<std::uint64_t, static_cast<std::size_t>(TChipId::Count)> undecoded_{};
    bool frameByFrame_ = false;  // a decoder is clocked by frames, or drums are played
};


}  // namespace regmidi
