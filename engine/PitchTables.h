// Constant tables shared by the FM and PSG register decoders: pitch boundaries of the
// MIDI notes, the pitch factors of the FM key code, the level scale and the notes a
// channel plays at; and the pitch and note of every FM key code and PSG tone period at
// one clock, built once per clock and shared read-only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace regmidi {

// Entry i is the highest pitch (1/10000 Hz) that still counts as MIDI note i;
// strictly ascending, no closed rule.
inline constexpr std::array<std::int64_t, 128> NoteBoundaryTable{
        84000,     89000,     94000,    100000,    106000,    112000,    118000,    126000,  // notes   0..  7
       133000,    141000,    149000,    158000,    168000,    178000,    188000,    200000,  // notes   8.. 15
       212000,    224000,    237000,    252000,    267000,    283000,    299000,    317000,  // notes  16.. 23
       336000,    356000,    377000,    400000,    424000,    449000,    475000,    504000,  // notes  24.. 31
       534000,    566000,    599000,    635000,    673000,    713000,    755000,    800000,  // notes  32.. 39
       848000,    898000,    951000,   1008000,   1068000,   1132000,   1199000,   1270000,  // notes  40.. 47
      1346000,   1426000,   1511000,   1600000,   1696000,   1796000,   1903000,   2016000,  // notes  48.. 55
      2136000,   2264000,   2398000,   2541000,   2692000,   2852000,   3022000,   3201000,  // notes  56.. 63
      3392000,   3593000,   3807000,   4033000,   4273000,   4528000,   4797000,   5082000,  // notes  64.. 71
      5384000,   5704000,   6044000,   6403000,   6784000,   7187000,   7615000,   8067000,  // notes  72.. 79
      8547000,   9056000,   9594000,  10165000,  10769000,  11409000,  12088000,  12807000,  // notes  80.. 87
     13568000,  14375000,  15230000,  16135000,  17095000,  18112000,  19189000,  20330000,  // notes  88.. 95
     21538000,  22819000,  24176000,  25614000,  27137000,  28751000,  30460000,  32271000,  // notes  96..103
     34190000,  36224000,  38378000,  40660000,  43077000,  45639000,  48353000,  51228000,  // notes 104..111
     54274000,  57502000,  60921000,  64543000,  68381000,  72448000,  76756000,  81320000,  // notes 112..119
     86155000,  91278000,  96706000, 102457000, 108549000, 115004000, 121842000, 129086000,  // notes 120..127
};

// Pitch factors scaled by 10000, in three sections:
//   0..15  octave factors: 0, then 10000 x 2^(k-1) for entry k;
//   16..31 note-code factors: 10000 x 2^(k/16) rounded, k = entry - 16;
//   32..95 key-fraction factors: 10000 x 2^(k/768) rounded, k = entry - 32.
inline constexpr std::array<std::int64_t, 96> FactorTable{
    // octave factors
    0, 10000, 20000, 40000, 80000, 160000, 320000, 640000,
    1280000, 2560000, 5120000, 10240000, 20480000, 40960000, 81920000, 163840000,
    // note-code factors
    10000, 10443, 10905, 11388, 11892, 12419, 12968, 13543,
    14142, 14768, 15422, 16105, 16818, 17563, 18340, 19152,
    // key-fraction factors
    10000, 10009, 10018, 10027, 10036, 10045, 10054, 10063,  // KF 0..7
    10072, 10082, 10091, 10100, 10109, 10118, 10127, 10136,  // KF 8..15
    10145, 10155, 10164, 10173, 10182, 10191, 10201, 10210,  // KF 16..23
    10219, 10228, 10237, 10247, 10256, 10265, 10274, 10284,  // KF 24..31
    10293, 10302, 10312, 10321, 10330, 10340, 10349, 10358,  // KF 32..39
    10368, 10377, 10386, 10396, 10405, 10415, 10424, 10433,  // KF 40..47
    10443, 10452, 10462, 10471, 10481, 10490, 10499, 10509,  // KF 48..55
    10518, 10528, 10537, 10547, 10556, 10566, 10576, 10585,  // KF 56..63
};

inline constexpr std::size_t kOctaveFactors = 0;
inline constexpr std::size_t kNoteCodeFactors = 16;
inline constexpr std::size_t kKeyFractionFactors = 32;

// LevelTable[i] = 127 - i: a total level or attenuation step 0..127 as a MIDI level.
inline constexpr std::array<std::uint8_t, 128> LevelTable = [] {
    std::array<std::uint8_t, 128> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = static_cast<std::uint8_t>(127 - i);
    return t;
}();

// The MIDI note of a pitch (1/10000 Hz): the first note whose boundary is at or above
// it, 127 above the last boundary. 84000 and below, 0 included, give note 0.
// A binary search without branches: the same first entry as a scan from note 0.
inline std::uint8_t NoteOf(std::int64_t pitch) {
    std::size_t i = 0;
    for (std::size_t step = 64; step > 0; step >>= 1) {
        i += NoteBoundaryTable[i + step - 1] < pitch ? step : 0;
    }
    return static_cast<std::uint8_t>(i < NoteBoundaryTable.size() ? i : 127);
}

// The notes a channel plays at, by the kind of its slot: the YM2151's, the OPN chips' and
// the PSGs' reach every note; the others (the two-operator FM chips, the wave and pulse
// channels) hold a pitch beyond 15..110 at the nearer end.
enum class TNoteRange : std::uint8_t { Full, Tone };
struct TNoteBounds {
    std::uint8_t lowest, highest;
};
inline constexpr std::array<TNoteBounds, 2> kNoteRanges{{{0, 127}, {15, 110}}};

// A pitched note held inside the range.
inline std::uint8_t ClampNote(std::uint8_t note, TNoteRange range) {
    const TNoteBounds& b = kNoteRanges[static_cast<std::size_t>(range)];
    return note < b.lowest ? b.lowest : note > b.highest ? b.highest : note;
}

// The period rule's note of a tone: NoteOf its pitch (1/10000 Hz), or kNoToneNote for no
// pitch (0 or less). In the full range NoteOf's note 0 is no note as well.
inline constexpr std::uint8_t kNoToneNote = 255;
inline std::uint8_t ToneNoteOf(std::int64_t pitch) { return pitch <= 0 ? kNoToneNote : NoteOf(pitch); }

// The note that a period rule's note plays at in the range; 0 (none) for kNoToneNote.
// By range and period rule's note, for the frame flush, which looks it up every frame.
inline constexpr std::array<std::array<std::uint8_t, 256>, kNoteRanges.size()> kToneNotesInRange = [] {
    std::array<std::array<std::uint8_t, 256>, kNoteRanges.size()> t{};
    for (std::size_t r = 0; r < t.size(); ++r) {
        for (std::size_t n = 0; n < 256; ++n) {
            const TNoteBounds& b = kNoteRanges[r];
            const auto note = static_cast<std::uint8_t>(n);
            t[r][n] = n == kNoToneNote ? 0 : note < b.lowest ? b.lowest : note > b.highest ? b.highest : note;
        }
    }
    return t;
}();
inline std::uint8_t NoteOfTone(std::uint8_t toneNote, TNoteRange range) {
    return kToneNotesInRange[static_cast<std::size_t>(range)][toneNote];
}

// A nearest note 0..127 held in the range, note 0 (none) staying 0: by range and note.
inline constexpr std::array<std::array<std::uint8_t, 128>, kNoteRanges.size()> kNearestNotesInRange = [] {
    std::array<std::array<std::uint8_t, 128>, kNoteRanges.size()> t{};
    for (std::size_t r = 0; r < t.size(); ++r) {
        for (std::size_t n = 1; n < 128; ++n) t[r][n] = kToneNotesInRange[r][n];
    }
    return t;
}();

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
    static std::int64_t PitchOf(std::int64_t base, int octaveIndex, int code, int kf);
    explicit TFmPitchTable(std::int64_t basePitch);
};

// Pitch and NoteOf of every 12-bit tone period at one PSG clock constant.
struct TPsgPitchTable {
    static constexpr std::size_t kPeriods = 4096;
    std::array<std::int64_t, kPeriods> pitch;  // 1/10000 Hz, by period
    std::array<std::uint8_t, kPeriods> note;
    explicit TPsgPitchTable(std::int32_t psgClock);
};

// The pitch of a PSG tone period at the clock constant psgClock (Hz): a tone of
// psgClock / (32 x period) Hz, in 1/10000 Hz, rounded; 0 for period 0.
std::int64_t PsgPitchOf(std::int32_t psgClock, std::int64_t period);

// The tables of the first few clocks, shared read-only by every conversion for the life
// of the process (music comes in a few clocks); null for further clocks, whose pitches
// are then computed as they are needed.
std::shared_ptr<const TFmPitchTable> SharedFmPitchTable(std::int64_t base);
std::shared_ptr<const TPsgPitchTable> SharedPsgPitchTable(std::int32_t psgClock);

// The note of YM2151 key code kc at key fraction 0 and multiple 1 for pitch base `base`
// (1/10000 Hz).
std::uint8_t FmKeyCodeNote(std::int64_t base, std::uint8_t kc);

}  // namespace regmidi
