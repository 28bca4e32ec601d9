#include "engine/FrameTicks.h"

#include <bit>
#include <numeric>

namespace regmidi {

namespace {

constexpr std::uint32_t kMaxTick = 0xFFFFFFFF;
constexpr std::uint64_t kFastFrames = std::uint64_t{1} << 53;  // frames x 1536 fits 64 bits
constexpr std::uint64_t kFastDivisor = std::uint64_t{1} << 28;

}  // namespace

TFrameTicks::TFrameTicks(std::int32_t barDelta)
    : barDelta_(barDelta),
      scale_(Extended::Divide(Extended::FromInteger(192), static_cast<std::uint64_t>(barDelta < 1 ? 1 : barDelta))),
      // 192 / BarDelta is a binary fraction when BarDelta / gcd(BarDelta, 192) is a power of two.
      scaleExact_(barDelta >= 1 && std::has_single_bit(static_cast<std::uint32_t>(barDelta / std::gcd(barDelta, 192)))),
      divisor_(5 * static_cast<std::uint64_t>(barDelta < 1 ? 1 : barDelta)),
      perFrame_(1536 / divisor_),
      perFrameRest_(1536 % divisor_),
      counted_(divisor_ < kFastDivisor) {}

std::uint32_t TFrameTicks::Counted(std::uint64_t frames) const {
    if (frames < kFastFrames && (scaleExact_ || remainder_ != 0) && quotient_ < kMaxTick) {
        return static_cast<std::uint32_t>(quotient_);
    }
    return TickOf(frames);
}

std::uint32_t TFrameTicks::Seek(std::uint64_t frames) {
    frame_ = frames;
    counted_ = frames < kFastFrames && divisor_ < kFastDivisor;
    if (!counted_) return TickOf(frames);
    quotient_ = frames * 1536 / divisor_;
    remainder_ = frames * 1536 % divisor_;
    return Counted(frames);
}

std::uint32_t TFrameTicks::TickOf(std::uint64_t frames) const {
    // The exact tick is frames x 1536 / (5 x BarDelta). The three roundings of the
    // extended computation leave its result within 3 x 2^-64 of that, relatively: less
    // than 2^-30 below 2^32 ticks. A quotient with a remainder lies at least
    // 1 / (5 x BarDelta), here more than 2^-28, from either integer beside it, so the
    // truncated result is the integer quotient. Exact quotients, which the roundings
    // may leave just below the integer, and the far ranges take the full computation,
    // but for a scale that is a binary fraction: an exact quotient makes 5 divide
    // frames, so frames x 192 / 120 is an integer, both factors are exact and so is
    // their product, the quotient itself.
    const std::uint64_t divisor = 5 * static_cast<std::uint64_t>(barDelta_);
    if (frames < kFastFrames && divisor < kFastDivisor) {
        const std::uint64_t ticks = frames * 1536;
        const std::uint64_t quotient = ticks / divisor;
        if ((scaleExact_ || ticks % divisor != 0) && quotient < kMaxTick) return static_cast<std::uint32_t>(quotient);
    }
    const Extended b = Extended::Divide(Extended::FromInteger(frames * 192), 120);
    return static_cast<std::uint32_t>(Extended::Multiply(scale_, b).Truncate(kMaxTick));
}

}  // namespace regmidi
