#include "engine/rglUnit.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <vector>

#include "engine/OpnTranslator.h"
#include "engine/PitchTables.h"
#include "engine/RglReader.h"
#include "engine/TranslatedWrites.h"
#include "engine/VgmReader.h"
#include "platform/GzipSource.h"
#include "platform/Platform.h"

namespace regmidi {

namespace {

constexpr int kFirstPsgChannel = 10;
constexpr int kPsgChannelD = 13;

// Bits start..start+length-1 of data, shifted down to bit 0.
constexpr std::uint8_t bitfield(std::uint8_t data, int start, int length) {
    return static_cast<std::uint8_t>((data >> start) & ((1u << length) - 1));
}

using u128 = unsigned __int128;

// x / d rounded to the nearest integer (no exact half arises for the decoders' pitches).
std::int64_t RoundedQuotient(u128 x, u128 d) { return static_cast<std::int64_t>((x + d / 2) / d); }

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
// rest counts the bytes after the head.
std::string RefusalText(const std::string& inputName, std::span<const std::uint8_t> head, TByteSource& rest) {
    if (head.empty()) return Text(TMsg::InputEmpty, {inputName});
    if (head.size() >= 3 && head[0] == 'R' && head[1] == 'G' && head[2] == 'L') {
        rest.Rewind();
        return Text(TMsg::RglHeaderCut, {inputName, std::to_string(Skip(rest, UINT64_MAX))});
    }
    return Text(TMsg::UnknownKind, {inputName});
}

}  // namespace

TrglFormat::TrglFormat() : MarkerFolder(DefaultMarkerFolder()) {}

void TrglFormat::StartConversion() {
    Clock.BarDelta = BarDelta;
    Clock.Reset();
    Clock.PanOutput = PanOutput;
    Clock.IgnoreSoftEnvelope = IgnoreSoftEnvelope;
    Clock.ExtraMode = ForceExtraMode || FileExists(MarkerFolder + "extramode.txt");
    fmStored_ = {};
    fmStoredGroups_ = {};
    Notice.clear();
    Refusal.clear();
}

bool TrglFormat::Convert(const std::string& fileName) { return Convert(fileName, ChangeFileExt(fileName, ".mid")); }

bool TrglFormat::Convert(const std::string& fileName, const std::string& midiFileName) {
    StartConversion();
    TFileReader file(fileName);
    return ConvertInput(file, fileName, {midiFileName, &fileName, nullptr});
}

bool TrglFormat::Convert(TFileReader& file, const std::string& fileName, const std::string& midiFileName) {
    StartConversion();
    return ConvertInput(file, fileName, {midiFileName, &fileName, nullptr});
}

bool TrglFormat::Convert(TByteSource& input, const std::string& inputName, const std::string& midiFileName) {
    StartConversion();
    return ConvertInput(input, inputName, {midiFileName, nullptr, nullptr});
}

bool TrglFormat::ConvertInMemory(std::span<const std::uint8_t> input, TOutputImages& outputs,
                                 const std::string& inputName) {
    StartConversion();
    outputs = {};
    TMemorySource bytes(input);
    return ConvertInput(bytes, inputName, {"", nullptr, &outputs});
}

bool TrglFormat::ConvertInput(TByteSource& file, const std::string& inputName, const TDestination& destination) {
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
            const TVgmChips chips = vgm.Chips();
            FmPitchBase = chips.Fm == TVgmFm::Ym2151 ? h.FmPitchBase()
                          : chips.Fm == TVgmFm::None ? kRglFmPitchBase
                                                     : kOpnPitchBase;
            PsgClock = chips.Psg != TVgmPsg::None ? h.PlayedPsgClock() : kRglPsgClock;
            FourthPsgChannel = chips.Psg == TVgmPsg::Sn76489;
            for (const auto& [type, text] : vgm.TagEvents()) Clock.Midi.AddLeadingMeta(type, text);
            ConvertOpened(destination, [&] { vgm.Walk(*this, VgmLoops); });
            Notice = vgm.ChipNotice();
            if (!Notice.empty() && !vgm.StopNotice().empty()) Notice += " / ";
            Notice += vgm.StopNotice();
            return true;
        }
        TRglReader rgl(input, ReadBuffer());
        if (!rgl.Open()) {
            Refusal = RefusalText(inputName, {head.data(), got}, input);
            return false;
        }
        FmPitchBase = kRglFmPitchBase;
        PsgClock = kRglPsgClock;
        FourthPsgChannel = false;
        ConvertOpened(destination, [&] { rgl.Walk(*this); });
        return true;
    } catch (const SourceFailure& failure) {
        std::rethrow_exception(failure.error);
    }
}

template <class Walk>
void TrglFormat::ConvertOpened(const TDestination& destination, Walk walk) {
    if (destination.images != nullptr) {
        AfterLoad(walk);
        AfterLoad([&] {
            DecodeStoredFmRegisters();
            Clock.Complete();
            destination.images->Midi = Clock.Midi.Image();
            if (Clock.ExtraMode) destination.images->Bank = Clock.Voices.Image();
        });
        return;
    }
    const std::string& midiName = destination.midiFileName;
    // The MIDI file is written as its blocks fill; however the conversion ends, its
    // temporary file does not stay behind (once renamed it is the output).
    struct AheadGuard {
        TMidiFormat& midi;
        ~AheadGuard() { midi.StopWritingAhead(); }
    } aheadGuard{Clock.Midi};
    AfterLoad([&] {
        // A log named like its own output (song.mid) would be replaced by it.
        const std::string* log = destination.inputFile;
        if (log != nullptr &&
            (SameFile(midiName, *log) || (Clock.ExtraMode && SameFile(ChangeFileExt(midiName, ".vm3"), *log)))) {
            throw EInOutError(Text(TMsg::OutputReplacesInput,
                                   {SameFile(midiName, *log) ? midiName : ChangeFileExt(midiName, ".vm3"), *log}));
        }
        Clock.Midi.WriteAheadTo(midiName);
    });
    AfterLoad(walk);
    AfterLoad([&] {
        DecodeStoredFmRegisters();
        Clock.Finish(midiName);
    });
}

// Base x F[m + octave] x F[16 + code] x F[32 + kf] / 10^12 rounded (halves up), exactly,
// for every m + octave (0..22), note code and key fraction, where base is the pitch of
// KC 0 at multiple 1 and KF 0 (1/10000 Hz) and each factor is scaled by 10000.
struct TFmPitchTable {
    static constexpr int kOctaveIndices = 23;  // m + octave reaches 22, into the note-code factors
    std::int64_t base;                         // 1/10000 Hz
    std::array<std::int64_t, kOctaveIndices * 16 * 64> pitch;  // 1/10000 Hz
    std::array<std::uint8_t, kOctaveIndices * 16 * 64> note;

    static std::size_t Index(int octaveIndex, int code, int kf) {
        return static_cast<std::size_t>((octaveIndex * 16 + code) * 64 + kf);
    }

    static std::int64_t PitchOf(std::int64_t base, int octaveIndex, int code, int kf) {
        const u128 product = u128(static_cast<std::uint64_t>(base)) *
                             static_cast<std::uint64_t>(FactorTable[static_cast<std::size_t>(octaveIndex)]) *
                             static_cast<std::uint64_t>(FactorTable[kNoteCodeFactors + static_cast<std::size_t>(code)]) *
                             static_cast<std::uint64_t>(FactorTable[kKeyFractionFactors + static_cast<std::size_t>(kf)]);
        return RoundedQuotient(product, u128(1000000000000ull));
    }

    explicit TFmPitchTable(std::int64_t basePitch) : base(basePitch) {
        for (int o = 0; o < kOctaveIndices; ++o) {
            for (int code = 0; code < 16; ++code) {
                for (int kf = 0; kf < 64; ++kf) {
                    const std::size_t i = Index(o, code, kf);
                    pitch[i] = PitchOf(base, o, code, kf);
                    note[i] = NoteOf(pitch[i]);
                }
            }
        }
    }
};

namespace {

// The pitch tables (FM or PSG) of the first few clocks, shared read-only by every
// converter for the life of the process (music comes in a few clocks); null for further
// ones, whose pitches are computed as they are needed.
template <class Table, class Clock>
std::shared_ptr<const Table> SharedPitchTable(Clock clock) {
    constexpr std::size_t kKeptTables = 8;
    static std::mutex guard;
    static std::map<Clock, std::shared_ptr<const Table>> tables;
    const std::lock_guard<std::mutex> lock(guard);
    if (const auto found = tables.find(clock); found != tables.end()) return found->second;
    if (tables.size() >= kKeptTables) return nullptr;
    auto table = std::make_shared<const Table>(clock);
    tables.emplace(clock, table);
    return table;
}

}  // namespace

std::uint8_t FmKeyCodeNote(std::int64_t base, std::uint8_t kc) {
    return NoteOf(TFmPitchTable::PitchOf(base, 1 + bitfield(kc, 4, 3), bitfield(kc, 0, 4), 0));
}

std::span<std::uint8_t> TrglFormat::ReadBuffer() {
    constexpr std::size_t kSize = std::max(TRglReader::kBufferSize, TVgmReader::kBufferSize);
    if (!readBuffer_) readBuffer_ = std::make_unique_for_overwrite<std::uint8_t[]>(kSize);
    return {readBuffer_.get(), kSize};
}

const TFmPitchTable* TrglFormat::FmPitches() {
    if (fmPitchesBase_ != FmPitchBase) {
        fmPitches_ = SharedPitchTable<TFmPitchTable>(FmPitchBase);
        fmPitchesBase_ = FmPitchBase;
    }
    return fmPitches_.get();
}

// YM2151 registers as this decoder reads them (ch = channel, op = operator: M1 0,
// C1 1, M2 2, C2 3 from address bits 4-3 as 2 x bit 3 + bit 4):
//
//      System-wide registers:
//           08 x------- Key off (all slots)
//              -xxxx--- Slot key-on bits; none set also releases the key
//              -----xxx Channel
//      Per-channel registers (channel in address bits 0-2):
//        20-27 xx------ Output enable (bit 7 right, bit 6 left)
//              --xxx--- Feedback level (FB)
//              -----xxx Connection (CON)
//        28-2F -xxxxxxx Key code (KC): octave in bits 6-4, note code in bits 3-0
//        30-37 xxxxxx-- Key fraction (KF)
//      Per-operator registers (channel in address bits 0-2, slot in bits 3-4):
//        40-5F xxxx---- Detune 1 (DT1, whole nibble)
//              ----xxxx Multiple (MUL)
//        60-7F -xxxxxxx Total level (TL)
//        80-9F xx------ Key scale (KS)
//              ---xxxxx Attack rate (AR)
//        A0-BF x------- AM enable (AMS-EN)
//              ---xxxxx First decay rate (D1R)
//        C0-DF ---xxxxx Second decay rate (D2R); bits 7-6 (DT2) ignored
//        E0-FF xxxx---- First decay level (D1L)
//              ----xxxx Release rate (RR)
//      Everything else (01-07, 09-1F, 38-3F) is ignored.
namespace {
namespace fm {

// The record of the register's channel, marked as written.
TChannelState& Channel(TrglFormat& f, std::uint8_t reg) { return f.Clock.Written(bitfield(reg, 0, 3)); }
int OperatorIndex(std::uint8_t reg) { return 2 * bitfield(reg, 3, 1) + bitfield(reg, 4, 1); }
TOperatorState& Operator(TrglFormat& f, std::uint8_t reg) {
    return Channel(f, reg).Ops[static_cast<std::size_t>(OperatorIndex(reg))];
}

// Note and pitch of the channel's key code, key fraction and smallest multiple (1 in
// extra mode).
void Pitch(TrglFormat& f, TChannelState& c) {
    std::uint8_t m = 1;
    if (!f.Clock.ExtraMode) m = std::min({c.Ops[0].MUL, c.Ops[1].MUL, c.Ops[2].MUL, c.Ops[3].MUL});
    const int octave = bitfield(c.KeyCode, 4, 3);
    const int code = bitfield(c.KeyCode, 0, 4);
    const int kf = bitfield(c.KeyFraction, 0, 6);
    if (const TFmPitchTable* table = f.FmPitches()) {
        const std::size_t i = TFmPitchTable::Index(m + octave, code, kf);
        f.Frequency = table->pitch[i];
        c.Note = table->note[i];
    } else {
        f.Frequency = TFmPitchTable::PitchOf(f.FmPitchBase, m + octave, code, kf);
        c.Note = NoteOf(f.Frequency);
    }
    if (c.Note == 0) c.Retrigger = true;
}

// Which operators reach the output under each connection.
struct Carriers {
    std::array<bool, 4> carrier;  // M1, C1, M2, C2
    int count;
};
constexpr std::array<Carriers, 8> kCarriersByConnection{{
    {{false, false, false, true}, 1},  // CON 0: C2
    {{false, false, false, true}, 1},  // CON 1: C2
    {{false, false, false, true}, 1},  // CON 2: C2
    {{false, false, false, true}, 1},  // CON 3: C2
    {{false, true, false, true}, 2},   // CON 4: C1, C2
    {{false, true, true, true}, 3},    // CON 5: C1, M2, C2
    {{false, true, true, true}, 3},    // CON 6: C1, M2, C2
    {{true, true, true, true}, 4},     // CON 7: all four
}};

constexpr std::int32_t kMaxOpLevel = 128;

// kLevelShare[CON][op][OpLevel]: what one operator adds to the channel level, its
// output level divided (truncating) by the number of carriers, 0 for a modulator.
using LevelShares = std::array<std::array<std::array<std::uint8_t, kMaxOpLevel + 1>, 4>, 8>;
constexpr LevelShares kLevelShare = [] {
    LevelShares t{};
    for (std::size_t con = 0; con < 8; ++con) {
        const Carriers& c = kCarriersByConnection[con];
        for (std::size_t op = 0; op < 4; ++op) {
            for (std::int32_t level = 0; level <= kMaxOpLevel; ++level) {
                t[con][op][static_cast<std::size_t>(level)] = static_cast<std::uint8_t>(c.carrier[op] ? level / c.count : 0);
            }
        }
    }
    return t;
}();

// The field decoders, one per register group.
using Write = void (*)(TrglFormat& f, std::uint8_t reg, std::uint8_t data);

void Ignore(TrglFormat&, std::uint8_t, std::uint8_t) {}

void KeyOnOff(TrglFormat& f, std::uint8_t, std::uint8_t data) {
    TChannelState& c = f.Clock.Written(bitfield(data, 0, 3));
    const bool released = bitfield(data, 7, 1) != 0 || bitfield(data, 3, 4) == 0;
    c.KeyOff = released;
    if (released) c.Retrigger = true;
}

void OutputsFeedbackConnection(TrglFormat& f, std::uint8_t reg, std::uint8_t data) {
    static constexpr std::uint8_t kPanByOutputs[4] = {64, 0, 127, 64};  // none, left, right, both
    TChannelState& c = Channel(f, reg);
    c.Pan = kPanByOutputs[bitfield(data, 6, 2)];
    c.Feedback = bitfield(data, 3, 3);
    c.Algorithm = bitfield(data, 0, 3);
    c.ProgramPending = true;
}

void KeyCode(TrglFormat& f, std::uint8_t reg, std::uint8_t data) {
    TChannelState& c = Channel(f, reg);
    c.KeyCode = bitfield(data, 0, 7);
    Pitch(f, c);
}

// Stored only: the note follows at the next key code.
void KeyFraction(TrglFormat& f, std::uint8_t reg, std::uint8_t data) { Channel(f, reg).KeyFraction = bitfield(data, 2, 6); }

void DetuneMultiple(TrglFormat& f, std::uint8_t reg, std::uint8_t data) {
    TOperatorState& o = Operator(f, reg);
    o.DT1 = bitfield(data, 4, 4);
    o.MUL = bitfield(data, 0, 4);
}

// The channel's level: the carriers' operator levels under its current connection.
void ChannelLevel(TChannelState& c) {
    const auto& share = kLevelShare[c.Algorithm & 7];
    const auto& l = c.OpLevel;
    c.Level = static_cast<std::uint8_t>(share[0][static_cast<std::size_t>(l[0])] + share[1][static_cast<std::size_t>(l[1])] +
                                        share[2][static_cast<std::size_t>(l[2])] + share[3][static_cast<std::size_t>(l[3])]);
}

// The operator's level; the channel's level follows once every stored total level is in.
void StoreTotalLevel(TChannelState& c, std::size_t op, std::uint8_t data) {
    const std::uint8_t tl = bitfield(data, 0, 7);
    c.Ops[op].TL = tl;
    // Modulators count one step louder, so that CON 7 at TL 0 sums to 127; operator
    // levels stay within 0..128.
    c.OpLevel[op] = LevelTable[tl] + (op != 3 ? 1 : 0);
}

// The register map's form of it; the stored-register decode takes a group of total levels
// (one operator of each channel) at once and stores them through StoreTotalLevel.
void TotalLevel(TrglFormat& f, std::uint8_t reg, std::uint8_t data) {
    StoreTotalLevel(Channel(f, reg), static_cast<std::size_t>(OperatorIndex(reg)), data);
}

void KeyScaleAttackRate(TrglFormat& f, std::uint8_t reg, std::uint8_t data) {
    TOperatorState& o = Operator(f, reg);
    o.KS = bitfield(data, 6, 2);
    o.AR = bitfield(data, 0, 5);
}

void AmEnableDecay1Rate(TrglFormat& f, std::uint8_t reg, std::uint8_t data) {
    TOperatorState& o = Operator(f, reg);
    o.AMSEN = bitfield(data, 7, 1);
    o.D1R = bitfield(data, 0, 5);
}

void Decay2Rate(TrglFormat& f, std::uint8_t reg, std::uint8_t data) { Operator(f, reg).D2R = bitfield(data, 0, 5); }

void Decay1LevelReleaseRate(TrglFormat& f, std::uint8_t reg, std::uint8_t data) {
    TOperatorState& o = Operator(f, reg);
    o.D1L = bitfield(data, 4, 4);
    o.RR = bitfield(data, 0, 4);
}

// The register map: the decoder of every register range; registers not named are ignored.
struct Range {
    std::uint8_t first, last;
    Write write;
};
constexpr Range kRegisterMap[] = {
    {0x08, 0x08, KeyOnOff},
    {0x20, 0x27, OutputsFeedbackConnection},
    {0x28, 0x2F, KeyCode},
    {0x30, 0x37, KeyFraction},
    {0x40, 0x5F, DetuneMultiple},
    {0x60, 0x7F, TotalLevel},
    {0x80, 0x9F, KeyScaleAttackRate},
    {0xA0, 0xBF, AmEnableDecay1Rate},
    {0xC0, 0xDF, Decay2Rate},
    {0xE0, 0xFF, Decay1LevelReleaseRate},
};

constexpr std::array<Write, 256> kWriteByRegister = [] {
    std::array<Write, 256> t{};
    t.fill(Ignore);
    for (const Range& r : kRegisterMap) {
        for (int reg = r.first; reg <= r.last; ++reg) t[static_cast<std::size_t>(reg)] = r.write;
    }
    return t;
}();

}  // namespace fm
}  // namespace

void TrglFormat::WriteFmRegister(std::uint8_t reg, std::uint8_t data) {
    if (reg >= kFirstStoredRegister) {
        StoreFmRegister(reg, data);
        DecodeStoredFmRegisters(kChannelBit[reg], kAllGroups);
    } else {
        WriteFmControlRegister(reg, data);
    }
}

void TrglFormat::WriteFmControlRegister(std::uint8_t reg, std::uint8_t data) {
    // The key code reads the key fraction and the multiples as written so far, the
    // connection the total levels (for the level that its write leaves in force).
    if (reg >= 0x28) {
        DecodeStoredFmRegisters(kChannelBit[reg], kPitchGroups);
    } else if (reg >= 0x20) {
        DecodeStoredFmRegisters(kChannelBit[reg], kTotalLevelGroups);
    }
    fm::kWriteByRegister[reg](*this, reg, data);
}

void TrglFormat::DecodeStoredGroups(std::uint8_t channels, std::uint32_t groups) {
    // The channels of group g to decode, no longer stored.
    const auto take = [&](int g) {
        std::uint8_t& stored = fmStored_[static_cast<std::size_t>(g)];
        const auto decoded = static_cast<std::uint8_t>(stored & channels);
        stored = static_cast<std::uint8_t>(stored & ~decoded);
        if (stored == 0) fmStoredGroups_ &= ~(std::uint32_t{1} << g);
        return decoded;
    };
    for (std::uint32_t left = groups & ~kTotalLevelGroups; left != 0; left &= left - 1) {
        const int group = std::countr_zero(left);
        for (unsigned ch = take(group); ch != 0; ch &= ch - 1) {
            const auto reg = static_cast<std::uint8_t>(8 * group + std::countr_zero(ch));
            fm::kWriteByRegister[reg](*this, reg, fmRegisters_[reg]);
        }
    }
    // Total levels, the most frequent by far: a group is one operator of each channel;
    // the levels follow once all of them are in.
    std::uint8_t levelChannels = 0;  // bit per channel whose total levels were decoded
    for (std::uint32_t left = groups & kTotalLevelGroups; left != 0; left &= left - 1) {
        const int group = std::countr_zero(left);
        const auto base = static_cast<std::uint8_t>(8 * group);
        const auto op = static_cast<std::size_t>(fm::OperatorIndex(base));
        const std::uint8_t decoded = take(group);
        levelChannels |= decoded;
        for (unsigned ch = decoded; ch != 0; ch &= ch - 1) {
            const int c = std::countr_zero(ch);
            fm::StoreTotalLevel(Clock.Cur[static_cast<std::size_t>(c)], op, fmRegisters_[base + c]);
        }
    }
    Clock.MarkWritten(levelChannels);
    for (; levelChannels != 0; levelChannels &= static_cast<std::uint8_t>(levelChannels - 1)) {
        fm::ChannelLevel(Clock.Cur[static_cast<std::size_t>(std::countr_zero(levelChannels))]);
    }
}

// PSG registers as this decoder reads them (channel A, B, C = MIDI channel 10, 11, 12):
//
//        00/02/04 xxxxxxxx Fine tone period of A/B/C
//        01/03/05 ----xxxx Coarse tone period of A/B/C
//           06    noise period: ignored
//           07    --xxx--- Noise disable C, B, A
//                 -----xxx Tone disable C, B, A
//        08/09/0A ----xxxx Amplitude of A/B/C; bit 4 (envelope mode) ignored
//        0B and above: envelope, I/O ports: ignored
//      With FourthPsgChannel (an SN76489's four channels; channel D = MIDI channel 13):
//           10    xxxxxxxx Fine tone period of D
//           11    ----xxxx Coarse tone period of D
//           12    ----xxxx Amplitude of D
//           13    ------x- Noise disable D
//                 -------x Tone disable D
//           14    xxxx---- Left output of D, C, B, A
//                 ----xxxx Right output of D, C, B, A
//        15 and above: ignored
void TrglFormat::WritePsgRegister(std::uint8_t reg, std::uint8_t data) {
    if (reg <= 5) {
        PsgPeriod(Clock.Written(kFirstPsgChannel + bitfield(reg, 1, 2)), reg, data);
    } else if (reg == 7) {
        PsgMixer(data);
    } else if (reg >= 8 && reg <= 10) {
        PsgAmplitude(Clock.Written(reg + 2), data);
    } else if (FourthPsgChannel && reg >= kPsgFineD && reg <= kPsgOutputs) {
        if (reg == kPsgOutputs) {
            PsgOutputs(data);
            return;
        }
        TChannelState& d = Clock.Written(kPsgChannelD);
        if (reg <= kPsgCoarseD) {
            PsgPeriod(d, reg, data);
        } else if (reg == kPsgAmplitudeD) {
            PsgAmplitude(d, data);
        } else {
            PsgMode(d, static_cast<std::uint8_t>(bitfield(data, 0, 1) + 2 * bitfield(data, 1, 1)));
        }
    }
}

void TrglFormat::PsgPeriod(TChannelState& c, std::uint8_t reg, std::uint8_t data) {
    if (bitfield(reg, 0, 1) == 0) {
        c.KeyFraction = data;
    } else {
        c.KeyCode = bitfield(data, 0, 4);
    }
    PsgPitch(c);
}

void TrglFormat::PsgAmplitude(TChannelState& c, std::uint8_t data) {
    const std::uint8_t vol = bitfield(data, 0, 4);
    c.PsgVolume = vol;
    c.Level = LevelTable[static_cast<std::size_t>(std::max(0, 104 - 8 * vol))];
}

namespace {

// The pitch of a PSG tone period at the given clock: PsgClock / P / 32 x 10^8, a tone
// of PsgClock / (32 x period) Hz, in 1/10000 Hz, where P is the period x 10000.
// PsgClock x 10^8 stays below 2^63 for any 32-bit clock, so 64 bits are exact.
std::int64_t PsgPitchOf(std::int32_t psgClock, std::int64_t period) {
    if (period == 0) return 0;
    const std::uint64_t num = static_cast<std::uint64_t>(psgClock) * 100000000u;
    const std::uint64_t den = static_cast<std::uint64_t>(period * 10000) * 32;
    return static_cast<std::int64_t>((num + den / 2) / den);
}

}  // namespace

// Pitch and note of every 12-bit tone period at one PSG clock.
struct TPsgPitchTable {
    std::array<std::int64_t, 4096> pitch;  // 1/10000 Hz, by period
    std::array<std::uint8_t, 4096> note;

    explicit TPsgPitchTable(std::int32_t psgClock) {
        for (std::size_t p = 0; p < pitch.size(); ++p) {
            pitch[p] = PsgPitchOf(psgClock, static_cast<std::int64_t>(p));
            note[p] = NoteOf(pitch[p]);
        }
    }
};

void TrglFormat::PsgPitch(TChannelState& c) {
    const std::int64_t period = c.KeyCode * 256 + c.KeyFraction;
    ScaledPeriod = period * 10000;
    // Pitch and note of every 12-bit period for the clock, looked up again when it changes.
    if (psgPitchClock_ != PsgClock) {
        psgPitches_ = SharedPitchTable<TPsgPitchTable>(PsgClock);
        psgPitchClock_ = PsgClock;
    }
    const auto p = static_cast<std::size_t>(period) & (kPsgPeriods - 1);  // coarse 0..15, fine 0..255
    if (psgPitches_) {
        Frequency = psgPitches_->pitch[p];
        c.Note = psgPitches_->note[p];
    } else {
        Frequency = PsgPitchOf(PsgClock, static_cast<std::int64_t>(p));
        c.Note = NoteOf(Frequency);
    }
    if (c.Note == 0) c.Retrigger = true;
}

void TrglFormat::PsgMixer(std::uint8_t data) {
    for (int ch = 0; ch < 3; ++ch) {
        PsgMode(Clock.Written(kFirstPsgChannel + ch), static_cast<std::uint8_t>(bitfield(data, ch, 1) + 2 * bitfield(data, 3 + ch, 1)));
    }
}

void TrglFormat::PsgMode(TChannelState& c, std::uint8_t mode) {
    // Program by mixer mode (bit 0 set: tone off, bit 1 set: noise off).
    static constexpr std::uint8_t kProgramByMode[3] = {76, 122, 80};  // tone+noise, noise, tone
    const std::uint8_t old = c.Algorithm;
    c.Algorithm = mode;
    c.ProgramPending = true;
    c.KeyOff = false;
    if (mode == 3) {
        c.KeyOff = true;
        c.Retrigger = true;
    } else {
        c.Program = kProgramByMode[mode];
    }
    if (mode != old) c.Retrigger = true;
}

void TrglFormat::PsgOutputs(std::uint8_t data) {
    static constexpr std::uint8_t kPanByOutputs[4] = {64, 0, 127, 64};  // none, left, right, both
    for (int ch = 0; ch < 4; ++ch) {
        const int channel = ch < 3 ? kFirstPsgChannel + ch : kPsgChannelD;
        Clock.Written(channel).Pan = kPanByOutputs[bitfield(data, 4 + ch, 1) + 2 * bitfield(data, ch, 1)];
    }
}

}  // namespace regmidi
