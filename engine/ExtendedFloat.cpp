#include "engine/ExtendedFloat.h"

#include <algorithm>
#include <cassert>

namespace regmidi {

namespace {

using u128 = unsigned __int128;

int BitLength(u128 v) {
    std::uint64_t hi = static_cast<std::uint64_t>(v >> 64);
    if (hi != 0) return 128 - __builtin_clzll(hi);
    std::uint64_t lo = static_cast<std::uint64_t>(v);
    return lo == 0 ? 0 : 64 - __builtin_clzll(lo);
}

// The value (v + something in (0, 1) when sticky) x 2^exponent, rounded to a 64-bit
// significand, to nearest with ties to even.
Extended RoundToSignificand(u128 v, bool sticky, int exponent) {
    if (v == 0) return Extended{};
    int length = BitLength(v);
    if (length <= 64) {
        // Nothing lies in the round bit, so whatever the sticky part holds rounds down.
        int up = 64 - length;
        return Extended{static_cast<std::uint64_t>(v << up), exponent - up};
    }
    int shift = length - 64;
    u128 kept = v >> shift;
    u128 rest = v & ((u128(1) << shift) - 1);
    u128 half = u128(1) << (shift - 1);
    bool roundUp = rest > half || (rest == half && (sticky || (kept & 1) != 0));
    exponent += shift;
    if (roundUp) {
        ++kept;
        if (kept >> 64 != 0) {
            kept >>= 1;
            ++exponent;
        }
    }
    return Extended{static_cast<std::uint64_t>(kept), exponent};
}

}  // namespace

Extended Extended::FromInteger(std::uint64_t n) { return RoundToSignificand(n, false, 0); }

Extended Extended::Divide(Extended x, std::uint64_t d) {
    assert(d >= 1 && d <= (std::uint64_t{1} << 40));
    if (x.Significand == 0) return Extended{};
    // 126 bits of dividend over at most 41 bits of divisor leave at least 86 bits of
    // quotient, far more than the 66 that rounding needs; the remainder is the sticky part.
    u128 dividend = u128(x.Significand) << 62;
    u128 quotient = dividend / d;
    bool sticky = dividend % d != 0;
    return RoundToSignificand(quotient, sticky, x.Exponent - 62);
}

Extended Extended::Multiply(Extended x, Extended y) {
    return RoundToSignificand(u128(x.Significand) * y.Significand, false, x.Exponent + y.Exponent);
}

std::uint64_t Extended::Truncate(std::uint64_t limit) const {
    if (Significand == 0) return 0;
    if (Exponent >= 0) {
        if (Exponent >= 64 || Significand > (limit >> Exponent)) return limit;
        return std::min(Significand << Exponent, limit);
    }
    if (Exponent <= -64) return 0;
    return std::min(Significand >> -Exponent, limit);
}

std::uint64_t Extended::Round(std::uint64_t limit) const {
    if (Significand == 0 || Exponent >= 0) return Truncate(limit);
    int e = -Exponent;
    if (e > 64) return 0;  // below one half
    u128 s = Significand;
    u128 whole = s >> e;
    u128 fraction = s & ((u128(1) << e) - 1);
    u128 half = u128(1) << (e - 1);
    if (fraction > half || (fraction == half && (whole & 1) != 0)) ++whole;
    return whole > limit ? limit : static_cast<std::uint64_t>(whole);
}

}  // namespace regmidi
