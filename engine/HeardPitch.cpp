#include "engine/HeardPitch.h"

#include <atomic>
#include <bit>
#include <numeric>

namespace regmidi {

namespace {

using u128 = unsigned __int128;

constexpr int kLogFractionBits = 44;  // bits of the octave fraction the logarithm finds
constexpr int kMantissaBits = 62;     // fixed-point bits of the number being squared

// a / b rounded to nearest, halves up (towards +infinity), for b > 0 and even.
constexpr std::int64_t RoundedDivide(std::int64_t a, std::int64_t b) {
    const std::int64_t n = a + b / 2;
    return n / b - (n % b < 0 ? 1 : 0);  // floor of n / b; the division truncates towards 0
}

// Modulation targets by connection: bit j of kTargets[con][i] set = operator i (M1, C1,
// M2, C2) modulates operator j. The operators that modulate nothing are the carriers.
constexpr std::array<std::array<std::uint8_t, 4>, 8> kTargets{{
    {0b0010, 0b0100, 0b1000, 0},  // 0: M1 > C1 > M2 > C2
    {0b0100, 0b0100, 0b1000, 0},  // 1: (M1 + C1) > M2 > C2
    {0b1000, 0b0100, 0b1000, 0},  // 2: (M1 + (C1 > M2)) > C2
    {0b0010, 0b1000, 0b1000, 0},  // 3: ((M1 > C1) + M2) > C2
    {0b0010, 0, 0b1000, 0},       // 4: (M1 > C1) + (M2 > C2)
    {0b1110, 0, 0, 0},            // 5: M1 > each of C1, M2, C2
    {0b0010, 0, 0, 0},            // 6: (M1 > C1) + M2 + C2
    {0, 0, 0, 0},                 // 7: all four
}};

}  // namespace

std::int64_t SemitonesOf(std::uint64_t num, std::uint64_t den) {
    // Octaves: 2^k x den <= num < 2^(k+1) x den.
    int k = std::bit_width(num) - std::bit_width(den);
    if (k >= 0 ? (u128{num} < u128{den} << k) : (u128{num} << -k) < u128{den}) --k;
    // x = num / (2^k den) in [1, 2), kMantissaBits fraction bits.
    u128 x = k >= 0 ? (u128{num} << kMantissaBits) / (u128{den} << k) : (u128{num} << (kMantissaBits - k)) / den;
    std::int64_t log = static_cast<std::int64_t>(k) << kLogFractionBits;  // octaves, 2^-44
    constexpr u128 kTwo = u128{2} << kMantissaBits;
    for (int bit = kLogFractionBits - 1; bit >= 0; --bit) {
        x = (x * x) >> kMantissaBits;
        if (x >= kTwo) {
            x >>= 1;
            log += std::int64_t{1} << bit;
        }
    }
    // 12 x octaves, from 2^-44 octave to 2^-20 semitone.
    return RoundedDivide(12 * log, std::int64_t{1} << (kLogFractionBits - 20));
}

std::int32_t Ym2151ClockOffset(std::uint32_t clock) {
    return static_cast<std::int32_t>(SemitonesOf(clock, kYm2151ReferenceClock));
}

std::int32_t Ym2151Pitch(std::uint32_t clock, std::uint8_t kc, std::uint8_t kf) {
    return Ym2151PitchAt(Ym2151ClockOffset(clock), kc, kf);
}

namespace {

constexpr std::size_t kFnumbers = 2048;  // 11 bits

// 12 log2(fnum) in pitch units, by F-number (entry 0 unused), built once.
const std::array<std::int32_t, kFnumbers>& FnumberTerms() {
    static const std::array<std::int32_t, kFnumbers> table = [] {
        std::array<std::int32_t, kFnumbers> t{};
        for (std::size_t f = 1; f < t.size(); ++f) t[f] = static_cast<std::int32_t>(SemitonesOf(f, 1));
        return t;
    }();
    return table;
}

}  // namespace

namespace {

// 12 log2(n) + 1 of n = 1..4095 as found, 0 while not found yet; any thread may find an
// entry, which is only ever its one value.
std::array<std::atomic<std::int32_t>, 4096> keptLogTerms{};

}  // namespace

std::int32_t LogTerm(std::uint32_t n) {
    if (n >= keptLogTerms.size()) return static_cast<std::int32_t>(SemitonesOf(n, 1));
    std::atomic<std::int32_t>& kept = keptLogTerms[n];
    std::int32_t term = kept.load(std::memory_order_relaxed) - 1;
    if (term < 0) {
        term = static_cast<std::int32_t>(SemitonesOf(n, 1));
        kept.store(term + 1, std::memory_order_relaxed);
    }
    return term;
}

std::int32_t PsgClockTerm(std::int32_t clock) {
    if (clock <= 0) return kNoPitch;
    return static_cast<std::int32_t>(69 * std::int64_t{kPitchUnitsPerSemitone} +
                                     SemitonesOf(static_cast<std::uint64_t>(clock), 32 * 440));
}

TOpnPitch::TOpnPitch(std::uint32_t clock, std::uint32_t divider)
    : clocked_(clock != 0 && divider != 0),
      clockTerm_(clocked_ ? static_cast<std::int32_t>(69 * std::int64_t{kPitchUnitsPerSemitone} +
                                                     SemitonesOf(clock, (std::uint64_t{divider} * 440) << 20))
                          : 0) {}

std::optional<std::int32_t> TOpnPitch::operator()(std::uint16_t fnum, std::uint8_t block) const {
    const std::size_t f = fnum & (kFnumbers - 1);
    if (f == 0 || !clocked_) return std::nullopt;
    return clockTerm_ + FnumberTerms()[f] + ((block & 7) - 1) * 12 * kPitchUnitsPerSemitone;
}

std::optional<std::int32_t> OpnPitch(std::uint32_t clock, std::uint32_t divider, std::uint16_t fnum, std::uint8_t block) {
    return TOpnPitch(clock, divider)(fnum, block);
}

int HeardMultipleTwice(std::uint8_t con, const std::array<TOperatorState, 4>& ops) {
    const auto& targets = kTargets[con & 7];
    const auto sounds = [&](std::size_t op) { return ops[op].AR != 0; };
    unsigned heard = 0;  // bit per operator
    for (std::size_t op = 0; op < 4; ++op) {
        if (targets[op] == 0 && sounds(op) && ops[op].TL < 127) heard |= 1u << op;
    }
    if (heard == 0) return 2;
    // A modulator feeds only operators after it (M1, C1, M2, C2), so one pass from the
    // last modulator back reaches every chain.
    for (std::size_t op = 3; op-- > 0;) {
        if (targets[op] != 0 && (targets[op] & heard) != 0 && sounds(op) && ops[op].TL <= kAudibleModulatorLevel) {
            heard |= 1u << op;
        }
    }
    int g = 0;
    for (std::size_t op = 0; op < 4; ++op) {
        if ((heard >> op & 1) != 0) g = std::gcd(g, ops[op].MUL == 0 ? 1 : 2 * ops[op].MUL);
    }
    return g;
}

std::int32_t MultipleOffset(int twice) {
    // By twice the factor, 1..30 (0 unused), built once.
    static const std::array<std::int32_t, 31> kOffsets = [] {
        std::array<std::int32_t, 31> t{};
        for (std::size_t k = 1; k < t.size(); ++k) t[k] = static_cast<std::int32_t>(SemitonesOf(k, 2));
        return t;
    }();
    return kOffsets[static_cast<std::size_t>(twice) % kOffsets.size()];
}

}  // namespace regmidi
