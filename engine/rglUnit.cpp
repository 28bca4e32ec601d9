#include "engine/rglUnit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <vector>

#include "engine/ChannelTable.h"
#include "engine/Notices.h"
#include "engine/RglReader.h"
#include "engine/VgmReader.h"
#include "platform/GzipSource.h"
#include "platform/Platform.h"

namespace regmidi {

namespace {

// The error of reading the input, carried through the conversion's own error handling
// so that it passes out as it was raised.
struct SourceFailure {
    std::exception_ptr error;
};

// step(), whose failure is one of reading the input.
template <class Step>
decltype(auto) Reading(Step step) {
    try {
        return step();
    } catch (...) {
        throw SourceFailure{std::current_exception()};
    }
}

// The input as the readers see it: its errors are told apart from those of converting.
class TInputSource : public TByteSource {
public:
    explicit TInputSource(TByteSource& input) : input_(input) {}
    std::size_t Read(std::uint8_t* buffer, std::size_t size) override {
        return Reading([&] { return input_.Read(buffer, size); });
    }
    void Rewind() override {
        Reading([&] { input_.Rewind(); });
    }

private:
    TByteSource& input_;
};

// A failure of step passes out with its message: reading the input, writing an output
// and a format error each say what failed, on which file and why. Anything else, which
// no input should cause, raises the read-failed error with what it said.
template <class Step>
void AfterLoad(Step step) {
    try {
        step();
    } catch (const SourceFailure&) {
        throw;
    } catch (const Exception&) {
        throw;
    } catch (const std::exception& e) {
        throw Exception(WithCause(Text(TMsg::ReadFailedUnnamed), e.what()));
    } catch (...) {
        throw Exception(Text(TMsg::ReadFailedUnnamed));
    }
}

// Why bytes that begin with head (got of them) are not an input the converter reads;
// rest counts the bytes after the head. gzip: they are what a gzip stream held.
std::string RefusalText(const std::string& inputName, std::span<const std::uint8_t> head, TByteSource& rest, bool gzip) {
    if (head.size() >= 3 && head[0] == 'R' && head[1] == 'G' && head[2] == 'L') {
        rest.Rewind();
        return Text(TMsg::RglHeaderCut, {inputName, std::to_string(Skip(rest, UINT64_MAX))});
    }
    if (gzip) return Text(TMsg::GzipUnknownKind, {inputName});
    if (head.empty()) return Text(TMsg::InputEmpty, {inputName});
    return Text(TMsg::UnknownKind, {inputName});
}

}  // namespace

TrglFormat::TrglFormat() = default;

void TrglFormat::StartConversion() {
    // A bar length out of range fails before anything is read.
    CheckBarDelta(Settings);
    Notice.clear();
    Refusal.clear();
    ChipsNotConverted = 0;
}

bool TrglFormat::Convert(const std::string& fileName) { return Convert(fileName, ChangeFileExt(fileName, ".mid")); }

bool TrglFormat::Convert(const std::string& fileName, const std::string& midiFileName) {
    StartConversion();
    TFileReader file(fileName);
    TFileOutputs outputs(midiFileName, &fileName);
    return ConvertInput(file, fileName, outputs);
}

bool TrglFormat::Convert(TFileReader& file, const std::string& fileName, const std::string& midiFileName) {
    StartConversion();
    TFileOutputs outputs(midiFileName, &fileName);
    return ConvertInput(file, fileName, outputs);
}

bool TrglFormat::Convert(TByteSource& input, const std::string& inputName, const std::string& midiFileName) {
    StartConversion();
    TFileOutputs outputs(midiFileName, nullptr);
    return ConvertInput(input, inputName, outputs);
}

bool TrglFormat::ConvertInMemory(std::span<const std::uint8_t> input, TOutputImages& outputs,
                                 const std::string& inputName) {
    StartConversion();
    outputs = {};
    TMemorySource bytes(input);
    TMemoryOutputs images(outputs);
    return ConvertInput(bytes, inputName, images);
}

namespace {

// Notice parts joined by " / ".
void AppendNotice(std::string& notice, const std::string& part) {
    if (part.empty()) return;
    if (!notice.empty()) notice += " / ";
    notice += part;
}

}  // namespace

void TrglFormat::OpenChips(const TChipClocks& clocks, const TChipPairs& pairs, const TVgmHeader* header) {
    Clock.Start(Settings, ExtraModeInForce(Settings));
    const TChannelAssignment channels = AssignChannels(clocks, pairs);
    TFlush& flush = Clock.Channels;
    flush.LiveChannels = channels.LiveChannels;
    flush.VoiceChannels = channels.VoiceChannels;
    // Every channel's program by the last one sent, but the register log's two chips in
    // the default reading, which keep that format's rule.
    std::uint16_t ownRule = 0;
    for (const TChipRow& row : ChipTable()) {
        if (!row.RecordProgram || Settings.AsHeard) continue;
        for (const std::int8_t ch : channels.Channels[0][static_cast<std::size_t>(row.Id)]) {
            if (ch >= 0) ownRule = static_cast<std::uint16_t>(ownRule | 1u << ch);
        }
    }
    flush.SentProgramChannels = static_cast<std::uint16_t>(channels.LiveChannels & ~ownRule);
    owned_.clear();
    frameEnds_.clear();
    decoders_ = {};
    undecoded_ = {};
    bool clocked = false;
    bool drums = false;
    const std::span<const std::uint8_t> bytes =
        header != nullptr ? std::span<const std::uint8_t>(header->Bytes) : std::span<const std::uint8_t>{};
    for (int instance = 0; instance < kInstances; ++instance) {
        for (const TChipRow& row : ChipTable()) {
            const auto id = static_cast<std::size_t>(row.Id);
            const auto i = static_cast<std::size_t>(instance);
            if (!channels.Plays[i][id]) continue;
            TChipSetup setup = ChipSetupFor(row, instance, clocks, channels, bytes, header != nullptr, Settings.AsHeard);
            setup.UnitMultiple = Clock.ExtraMode();
            if (row.PlaysDrums) {
                setup.Drums = &flush.Drums;
                drums = true;
            }
            std::unique_ptr<TChipDecoder> decoder = row.Make(Clock.Records(), setup);
            clocked = clocked || decoder->FrameClocked();
            decoders_[i][id] = decoder.get();
            if (decoder->KeepsWrites() || decoder->FrameClocked()) frameEnds_.push_back(decoder.get());
            owned_.push_back(std::move(decoder));
        }
    }
    frameByFrame_ = clocked || drums;
}

void TrglFormat::NoticeAfterWalk(const TChannelAssignment& channels, const TVgmReader& vgm) {
    AppendNotice(Notice, channels.Unplayed.empty() ? std::string() : VgmUnplayedChipsText(channels.Unplayed));
    std::vector<TLeftOut> leftOut;
    // Chips that the converter does not read, by the writes the data has for them.
    for (std::size_t id = 1; id < undecoded_.size(); ++id) {
        if (FindChip(static_cast<TChipId>(id)) != nullptr) continue;
        const std::uint64_t writes = undecoded_[id] + vgm.UnsplitCommands()[id];
        if (writes == 0) continue;
        leftOut.push_back({kVgmChips[id].Name, writes});
        ++ChipsNotConverted;
    }
    // Chips of the table that another of their kind kept from playing.
    for (int instance = 0; instance < kInstances; ++instance) {
        for (const TChipRow& row : ChipTable()) {
            const auto i = static_cast<std::size_t>(instance);
            const auto id = static_cast<std::size_t>(row.Id);
            if (!channels.Channels[i][id].empty() && !channels.Plays[i][id]) ++ChipsNotConverted;
        }
    }
    const auto decoderOf = [this](TChipId chip, int instance) { return Decoder(chip, instance); };
    // Chip channels with no free MIDI channel, those that were written: a channel that
    // never was lost nothing.
    for (const TDroppedSlot& slot : channels.Dropped) {
        const TChipDecoder* d = decoderOf(slot.Chip, slot.Instance);
        const std::uint64_t writes = d != nullptr ? d->DroppedWrites(slot.Slot) : 0;
        if (writes != 0) leftOut.push_back({NoFreeChannelText(slot.Name), writes});
    }
    for (int instance = 0; instance < kInstances; ++instance) {
        for (const TChipRow& row : ChipTable()) {
            const TChipDecoder* d = decoderOf(row.Id, instance);
            if (d == nullptr || !channels.Plays[static_cast<std::size_t>(instance)][static_cast<std::size_t>(row.Id)]) continue;
            const std::size_t first = leftOut.size();
            d->LeftOut(leftOut);
            for (std::size_t l = first; l < leftOut.size(); ++l) leftOut[l].What = ChipName(row, instance) + " " + leftOut[l].What;
        }
    }
    AppendNotice(Notice, LeftOutText(leftOut));
    AppendNotice(Notice, vgm.StopNotice());
}

void TrglFormat::NameSamples() {
    std::vector<std::pair<std::uint8_t, std::string>> texts;
    constexpr std::uint8_t kText = 0x01;
    for (const std::string& name : Clock.Channels.Drums.SampleNames()) texts.emplace_back(kText, name);
    if (!texts.empty()) Clock.Midi.AddLeadingMetasLate(texts);
}

bool TrglFormat::ConvertInput(TByteSource& file, const std::string& inputName, TOutputs& outputs) {
    try {
        TInputSource plain(file);
        // A gzip stream is read as the file it holds; either is told by its content.
        std::array<std::uint8_t, 4> head{};
        std::size_t got = plain.Read(head.data(), 2);
        plain.Rewind();
        std::unique_ptr<TGzipSource> gzip;
        if (IsGzip({head.data(), got})) gzip = std::make_unique<TGzipSource>(file, inputName);
        TInputSource input(gzip ? static_cast<TByteSource&>(*gzip) : file);
        got = input.Read(head.data(), head.size());
        input.Rewind();
        if (IsVgm({head.data(), got})) {
            TVgmReader vgm(input, inputName, ReadBuffer());
            vgm.Open();
            const TVgmHeader& h = vgm.Header();
            const TChipClocks clocks = h.Clocks();
            const TChipPairs pairs = h.Pairs();
            OpenChips(clocks, pairs, &h);
            for (const auto& [type, text] : vgm.TagEvents()) Clock.Midi.AddLeadingMeta(type, text);
            ConvertOpened(outputs, [&] { vgm.Walk(*this, Settings.VgmLoops); });
            NoticeAfterWalk(AssignChannels(clocks, pairs), vgm);
            return true;
        }
        TRglReader rgl(input, ReadBuffer());
        if (!rgl.Open()) {
            Refusal = RefusalText(inputName, {head.data(), got}, input, gzip != nullptr);
            return false;
        }
        OpenChips(TRglReader::Clocks(), {}, nullptr);
        ConvertOpened(outputs, [&] { rgl.Walk(*this); });
        return true;
    } catch (const SourceFailure& failure) {
        std::rethrow_exception(failure.error);
    }
}

void TrglFormat::EndFramesOneByOne(std::uint8_t frames) {
    // The frame in progress ends, then each frame the advance passes over.
    for (int f = 0; f < std::max(1, int{frames}); ++f) {
        for (TChipDecoder* d : frameEnds_) d->FrameEnd();
        Clock.FlushWritten();
        Clock.FlushDrums();
        if (frames != 0) Clock.AdvanceFrames(1);
    }
}

template <class Walk>
void TrglFormat::ConvertOpened(TOutputs& outputs, Walk walk) {
    AfterLoad([&] { outputs.Begin(Clock.Midi, Clock.ExtraMode()); });
    AfterLoad(walk);
    AfterLoad([&] {
        for (TChipDecoder* d : frameEnds_) d->FrameEnd();
        NameSamples();
        Clock.Complete();
        outputs.Commit(Clock.Midi, Clock.Voices.Bank, Clock.ExtraMode());
    });
}

std::span<std::uint8_t> TrglFormat::ReadBuffer() {
    constexpr std::size_t kSize = std::max(TRglReader::kBufferSize, TVgmReader::kBufferSize);
    if (!readBuffer_) readBuffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kSize);
    return {readBuffer_.get(), kSize};
}

}  // namespace regmidi
