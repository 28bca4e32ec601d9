// What a chip decoder is: an object of one conversion that turns the register writes of
// one chip into the channel records of the MIDI channels it was given when the file was
// opened. It knows nothing of the conversion, the format reader or the MIDI list.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "engine/ChannelState.h"
#include "engine/Notices.h"
#include "engine/RegisterSink.h"

namespace regmidi {

inline constexpr int kMidiChannels = 16;

// The most steps of a frame sequencer (length counters, envelopes, sweeps) that a decoder
// runs in one frame: a few times what the fastest real chip steps.
inline constexpr std::uint64_t kMaxStepsPerFrame = 32;

// The current records of the 16 MIDI channels as a decoder sees them, and the marks of
// those written since their last flush (bit ch = MIDI channel ch): a decoder reaches a
// record to change it only through Written, so that the flush visits it.
class TChannelRecords {
public:
    TChannelRecords(std::array<TChannelState, kMidiChannels>& cur, std::uint16_t& written)
        : cur_(cur), written_(written) {}
    TChannelState& Written(int ch) {
        written_ = static_cast<std::uint16_t>(written_ | 1u << ch);
        return cur_[static_cast<std::size_t>(ch)];
    }
    const TChannelState& operator[](int ch) const { return cur_[static_cast<std::size_t>(ch)]; }
    // For a decoder that marks what it writes itself (several channels at once, by
    // MarkWritten): the record of channel ch, not marked.
    TChannelState* Record(int ch) { return &cur_[static_cast<std::size_t>(ch)]; }
    void MarkWritten(std::uint16_t channels) { written_ = static_cast<std::uint16_t>(written_ | channels); }

private:
    std::array<TChannelState, kMidiChannels>& cur_;
    std::uint16_t& written_;
};

// The drum hits of the frame in progress on General MIDI's percussion channel (MIDI
// channel 9), by percussion key; a key hit twice in one frame is one hit at the louder
// velocity. Sample-playing chips (a DAC, DPCM, ADPCM) give each distinct sample a key of
// its own, in the order of first use, from kSampleKeys (which wraps when it runs out).
class TDrumHits {
public:
    // General MIDI percussion keys for samples, in the order they are handed out.
    static constexpr std::array<std::uint8_t, 20> kSampleKeys{36, 38, 42, 46, 49, 45, 48, 50, 51, 39,
                                                              37, 56, 54, 41, 43, 47, 52, 55, 57, 59};

    // A hit of key (0..127) at velocity 1..127 in this frame.
    void Hit(std::uint8_t key, std::uint8_t velocity) {
        const auto k = static_cast<std::size_t>(key & 0x7F);
        hit_[k >> 6] |= std::uint64_t{1} << (k & 63);
        if (velocity > velocity_[k]) velocity_[k] = velocity;
    }
    // The key of sample `id` (a bank offset, a block number or an address; unique per
    // chip kind), handed out at its first use; description says what it is, for the
    // text event that names the key ("sample at 0x01F2A0, 2,345 bytes").
    std::uint8_t SampleKey(std::uint64_t id, const std::string& description) {
        for (const auto& [known, key] : samples_) {
            if (known == id) return key;
        }
        const std::uint8_t key = kSampleKeys[samples_.size() % kSampleKeys.size()];
        samples_.emplace_back(id, key);
        names_.push_back(DrumSampleText(key, description));
        return key;
    }

    // The velocity of a drum attenuated by steps x 0.75 dB (0: 127), as General MIDI
    // velocities fall by 40 log10(127 / v) dB; at least 1.
    static std::uint8_t VelocityOf(int steps) {
        static const std::array<std::uint8_t, 128> table = [] {
            std::array<std::uint8_t, 128> t{};
            for (std::size_t s = 0; s < t.size(); ++s) {
                const long v = std::lround(127.0 * std::pow(10.0, -0.75 * static_cast<double>(s) / 40.0));
                t[s] = static_cast<std::uint8_t>(std::max(1L, v));
            }
            return t;
        }();
        return table[static_cast<std::size_t>(std::clamp(steps, 0, 127))];
    }
    static constexpr std::uint8_t kLevellessVelocity = 100;  // a drum of a chip with no level

    // For the conversion: whether any key was hit in this frame, each key hit with its
    // velocity, and the frame's hits cleared.
    bool Any() const { return (hit_[0] | hit_[1]) != 0; }
    template <class F>
    void TakeHits(F each) {
        for (std::size_t half = 0; half < 2; ++half) {
            for (std::uint64_t left = hit_[half]; left != 0; left &= left - 1) {
                const std::size_t k = half * 64 + static_cast<std::size_t>(__builtin_ctzll(left));
                each(static_cast<std::uint8_t>(k), velocity_[k]);
                velocity_[k] = 0;
            }
            hit_[half] = 0;
        }
    }
    // The texts naming each sample's key, in the order the keys were handed out.
    const std::vector<std::string>& SampleNames() const { return names_; }

private:
    std::array<std::uint64_t, 2> hit_{};
    std::array<std::uint8_t, 128> velocity_{};
    std::vector<std::pair<std::uint64_t, std::uint8_t>> samples_;
    std::vector<std::string> names_;
};

// What kind of MIDI channel a chip channel needs. The channel table gives first chips
// their fixed channels and second chips free ones by kind.
enum class TSlotKind : std::uint8_t {
    Fm,     // an FM channel
    Tone,   // a tone (pulse, wave, PSG) channel
    Noise,  // a noise channel
};
struct TSlot {
    TSlotKind Kind;
    // A 4-operator FM voice: the flush plays program 87 on it, or in extra mode the voice
    // captured into the bank. Otherwise the decoder sets Program (0..127) itself, with
    // ProgramPending when it changes.
    bool VoiceCapture = false;
};

// Something a decoder plays no note for, with the count of writes that asked for it, for
// the notice at the end of a conversion ("channel 3 special mode", "ADPCM-B"; the
// conversion puts the chip's name before it).
struct TLeftOut {
    std::string What;
    std::uint64_t Writes = 0;
};

// The channel of a slot that found no free MIDI channel (a dropped chip channel).
inline constexpr std::int8_t kNoFreeChannel = -2;

// The writes to each slot of a decoder that found no free MIDI channel, for the notice
// (TChipDecoder::DroppedWrites). Slots beyond the first 32 are never counted.
template <std::size_t Slots>
class TDroppedWrites {
    static_assert(Slots <= 32);

public:
    // The slots to count: those whose MIDI channel is kNoFreeChannel.
    explicit TDroppedWrites(std::span<const std::int8_t> channels) {
        for (std::size_t s = 0; s < Slots && s < channels.size(); ++s) {
            if (channels[s] == kNoFreeChannel) mask_ |= std::uint32_t{1} << s;
        }
    }
    // A write that asked for a change of slot `slot`.
    void Count(int slot) {
        if (slot >= 0 && slot < static_cast<int>(Slots) && (mask_ >> slot & 1) != 0) ++writes_[static_cast<std::size_t>(slot)];
    }
    std::uint64_t operator[](int slot) const {
        return slot >= 0 && slot < static_cast<int>(Slots) ? writes_[static_cast<std::size_t>(slot)] : 0;
    }

private:
    std::uint32_t mask_ = 0;
    std::array<std::uint64_t, Slots> writes_{};
};

// What a decoder is given when the file is opened.
struct TChipSetup {
    std::uint32_t Clock = 0;   // Hz, bits 30 (two chips) and 31 (variant) masked off
    std::uint8_t Instance = 0; // 0: the first chip of its kind, 1: the second
    bool Variant = false;      // bit 31 of the clock field (the chip's variant flag)
    // The VGM header as read, fields at or past the data offset reading as 0 (empty for
    // a register log).
    std::span<const std::uint8_t> Header;
    // The MIDI channel (0..15) of each of the decoder's chip channels (its slots, in the
    // decoder's order); -1 when the part does not play, kNoFreeChannel when no MIDI
    // channel was free for it: that chip channel is not played.
    std::span<const std::int8_t> Channels;
    TDrumHits* Drums = nullptr;  // the percussion channel's hits; null: drums not played
    bool AsHeard = false;        // pitch as the chip sounds it (--as-heard)
    // The writes start from the chip's reset, every key released (a VGM rip): a pitch
    // write alone sounds no note. A register log may start in the middle of a piece, with
    // keys held, so there a channel counts as keyed until it is released.
    bool FromReset = false;
    // FM pitch at multiple 1: in extra mode the voice in the bank carries the multiples.
    bool UnitMultiple = false;
};

class TChipDecoder {
public:
    virtual ~TChipDecoder() = default;
    // One register write: port (0 for a chip of one port; an SN76489's Game Gear stereo
    // byte is port 1), register and data, as the VGM command gives them. It is only
    // stored, in the decoder's registers or in the channel records it was given; nothing
    // is sent before the frame's flush.
    virtual void Write(std::uint8_t port, std::uint8_t reg, std::uint8_t data) = 0;
    // A run of writes, as Write of each in turn.
    virtual void WriteRun(const TWriteRun& run) {
        for (std::size_t i = 0; i < run.Count; ++i) Write(run.Port, run.Reg(i), run.Data(i));
    }
    // The end of each frame (1/60 s) that had writes, after them and before its flush:
    // what the decoder kept back of the frame's writes goes into the channel records. For
    // a FrameClocked() decoder, a chip whose sound changes with time alone (length
    // counters, envelopes, sweeps), it comes at every frame, also those without writes.
    virtual void FrameEnd() {}
    virtual bool FrameClocked() const { return false; }
    // Whether the decoder keeps writes back for FrameEnd (else only a FrameClocked()
    // decoder's FrameEnd does anything).
    virtual bool KeepsWrites() const { return false; }
    // A fact of the sample data the chip plays from memory (a data bank seek, a read of
    // the bank into a register, a stream start), with the bank's own facts.
    virtual void Sample(const TSampleEvent& /*event*/) {}
    // What the decoder left out in this conversion, appended to out.
    virtual void LeftOut(std::vector<TLeftOut>& /*out*/) const {}
    // The writes that asked for a change of slot `slot`, which has no MIDI channel
    // because none was free (kNoFreeChannel).
    virtual std::uint64_t DroppedWrites(int /*slot*/) const { return 0; }
};

// The base of a decoder class D: its runs of writes go through D::Write called directly,
// one indirect call a run rather than a write.
template <class D>
class TChipDecoderOf : public TChipDecoder {
public:
    void WriteRun(const TWriteRun& run) override {
        D& d = static_cast<D&>(*this);
        // The run's fields in locals: the decoder's stores cannot be taken to leave them.
        const std::uint8_t* at = run.Bytes;
        const std::uint8_t* const end = at + run.Count * run.Stride;
        const std::size_t stride = run.Stride, regAt = run.RegAt, dataAt = run.DataAt;
        const std::uint8_t port = run.Port;
        for (; at != end; at += stride) d.D::Write(port, at[regAt], at[dataAt]);
    }
};

}  // namespace regmidi
