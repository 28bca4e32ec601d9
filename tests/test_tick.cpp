// Frames to ticks: (192 / BarDelta) x (frames x 192 / 120) with every step rounded to
// a 64-bit significand, truncated at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/FrameTicks.h"
#include "engine/ExtendedFloat.h"

namespace regmidi {
namespace {

std::uint32_t Tick(std::int32_t barDelta, std::uint64_t frames) {
    return TFrameTicks(barDelta).TickOf(frames);
}

TEST(TickOf, Anchors) {
    struct Case {
        std::int32_t barDelta;
        std::uint64_t frames;
        std::uint32_t tick;
    };
    const Case cases[] = {
        {192, 0, 0},   {192, 1, 1},     {192, 2, 3},    {192, 16, 25},    {192, 60, 96},
        {96, 60, 192}, {384, 60, 48},   {120, 60, 153}, {1, 1, 307},      {23040, 1, 0},
        {23040, 75, 1},
        // The two rounding cases: 41 with 1025 frames lands one below the exact 7680;
        // 11 with 275 reaches 7680, which 53-bit doubles miss.
        {41, 1025, 7679}, {11, 275, 7680},
    };
    for (const auto& c : cases) EXPECT_EQ(Tick(c.barDelta, c.frames), c.tick) << c.barDelta << " " << c.frames;
}

TEST(TickOf, SaturatesInsteadOfWrapping) {
    EXPECT_EQ(Tick(1, 22369621), 0xFFFFFFFFu);
    EXPECT_EQ(Tick(1, std::uint64_t{1} << 50), 0xFFFFFFFFu);
    EXPECT_EQ(Tick(192, 22369621), 35791393u);  // the largest frame count with frames x 192 < 2^32
}

// Independent check without floating point: the exact tick is 1536 x frames /
// (5 x BarDelta). Rounding three times to 64 bits moves the product by far less than
// 2^-60 of its value, so where the exact value is not that close to an integer the
// truncated result must be its floor; next to an integer it may be either neighbour.
void ExpectMatchesExactModel(std::int32_t barDelta, std::uint64_t frames, std::uint32_t got) {
    const unsigned __int128 num = static_cast<unsigned __int128>(1536) * frames;
    const unsigned __int128 den = static_cast<unsigned __int128>(5) * static_cast<unsigned>(barDelta);
    const auto floorTick = static_cast<std::uint64_t>(num / den);
    const unsigned __int128 rem = num % den;
    // distance to the integers around: rem / den and (den - rem) / den, against 2^-58 x value
    const unsigned __int128 slack = (num >> 58) + 1;
    if (floorTick >= 0xFFFFFFFF) {
        ASSERT_EQ(got, 0xFFFFFFFFu) << "saturates";
    } else if (rem > slack && den - rem > slack) {
        ASSERT_EQ(got, floorTick) << barDelta << " " << static_cast<unsigned long long>(frames);
    } else {
        ASSERT_TRUE(got + 1 >= floorTick && got <= floorTick + 1)
            << barDelta << " " << static_cast<unsigned long long>(frames);
    }
}

std::vector<std::uint64_t> SweepFrames() {
    std::vector<std::uint64_t> f;
    for (std::uint64_t i = 0; i <= 64; ++i) f.push_back(i);
    for (std::uint64_t v : {75ull, 120ull, 275ull, 1025ull, 4096ull, 65535ull, 1000003ull, 22369621ull, 1ull << 40,
                            (1ull << 53) - 1, 1ull << 53, 1ull << 55})
        f.push_back(v);
    return f;
}

TEST(TickOf, SweepAgainstExactModel) {
    const auto frames = SweepFrames();
    for (std::int32_t bd = 1; bd <= 32767; ++bd) {
        const TFrameTicks clock(bd);
        for (std::uint64_t f : frames) ExpectMatchesExactModel(bd, f, clock.TickOf(f));
    }
    for (std::int32_t bd = 1; bd <= 256; ++bd) {
        const TFrameTicks clock(bd);
        for (std::uint64_t f = 0; f <= 4000; ++f) ExpectMatchesExactModel(bd, f, clock.TickOf(f));
    }
    // Bars far beyond the dialog's range, on both sides of 2^28 / 5.
    for (std::int32_t bd : {53687090, 53687091, 53687092, 1 << 30, 0x7FFFFFFF}) {
        const TFrameTicks clock(bd);
        for (std::uint64_t f : frames) ExpectMatchesExactModel(bd, f, clock.TickOf(f));
    }
}

#if LDBL_MANT_DIG == 64
// Where long double is the x87 format, the hardware itself is the reference.
TEST(TickOf, SweepAgainstX87Hardware) {
    const auto frames = SweepFrames();
    auto x87 = [](std::int32_t bd, std::uint64_t f) {
        volatile long double a = 192.0L / static_cast<long double>(bd);
        volatile long double b = static_cast<long double>(f * 192) / 120.0L;
        long double t = std::trunc(a * b);
        return t >= 4294967295.0L ? 0xFFFFFFFFu : static_cast<std::uint32_t>(t);
    };
    for (std::int32_t bd = 1; bd <= 32767; ++bd) {
        const TFrameTicks clock(bd);
        for (std::uint64_t f : frames) ASSERT_EQ(clock.TickOf(f), x87(bd, f)) << bd << " " << f;
    }
    for (std::int32_t bd = 1; bd <= 256; ++bd) {
        const TFrameTicks clock(bd);
        for (std::uint64_t f = 0; f <= 4000; ++f) ASSERT_EQ(clock.TickOf(f), x87(bd, f)) << bd << " " << f;
    }
    for (std::int32_t bd : {53687090, 53687091, 53687092, 1 << 30, 0x7FFFFFFF}) {
        const TFrameTicks clock(bd);
        for (std::uint64_t f : frames) ASSERT_EQ(clock.TickOf(f), x87(bd, f)) << bd << " " << f;
    }
}
#endif

TEST(Extended, RoundsToNearestEven) {
    const Extended two32 = Extended::FromInteger(std::uint64_t{1} << 32);
    const Extended p = Extended::Multiply(Extended::FromInteger((std::uint64_t{1} << 32) + 1),
                                          Extended::FromInteger((std::uint64_t{1} << 32) - 1));
    EXPECT_EQ(p.Truncate(~0ull), ~0ull);  // 2^64 - 1 exactly, 64 bits
    const Extended doubled = Extended::Multiply(Extended::FromInteger(0x8000000000000001ull), Extended::FromInteger(2));
    EXPECT_EQ(doubled.Significand, 0x8000000000000001ull);
    EXPECT_EQ(doubled.Exponent, 1);
    // 0x8000000000000001 x 3 = 0x18000000000000003: 65 bits, the dropped bit is 1 and
    // the kept part odd, so it rounds up to ...02.
    const Extended odd = Extended::Multiply(Extended::FromInteger(0x8000000000000001ull), Extended::FromInteger(3));
    EXPECT_EQ(odd.Significand, 0xC000000000000002ull);
    EXPECT_EQ(Extended::Divide(Extended::FromInteger(1), 3).Significand, 0xAAAAAAAAAAAAAAABull);
    EXPECT_EQ(Extended::Divide(Extended::FromInteger(2), 3).Significand, 0xAAAAAAAAAAAAAAABull);
    EXPECT_EQ(Extended::Divide(Extended::FromInteger(5), 2).Round(100), 2u);  // 2.5 to even
    EXPECT_EQ(Extended::Divide(Extended::FromInteger(7), 2).Round(100), 4u);  // 3.5 to even
    EXPECT_EQ(Extended::Divide(Extended::FromInteger(1), 2).Round(100), 0u);
    EXPECT_EQ(Extended::Divide(Extended::FromInteger(3), 4).Round(100), 1u);
    EXPECT_EQ(two32.Truncate(7), 7u);
}

// Ticks counted up frame by frame as a conversion asks for them are the ticks divided
// out: short steps forward, long jumps, a step back, the far ranges and the end of time.
TEST(TickOf, CountedForwardEqualsDividedOut) {
    std::uint64_t seed = 7;
    const auto next = [&seed] {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        return seed >> 33;
    };
    for (std::int32_t bd : {1, 2, 3, 5, 7, 96, 120, 191, 192, 193, 320, 1000, 5760, 23040, 32767, 53687091, 0x7FFFFFFF}) {
        TFrameTicks ticks(bd);
        std::uint64_t frame = 0;
        for (int i = 0; i < 20000; ++i) {
            const std::uint64_t step = next() % 16;
            if (step < 10) {
                frame += step;
            } else if (step < 14) {
                frame += next() % 100000;
            } else if (step == 14) {
                frame -= std::min<std::uint64_t>(frame, next() % 50);
            } else {
                frame = (std::uint64_t{1} << 53) - 20 + next() % 40;
            }
            ASSERT_EQ(ticks.TickAt(frame), ticks.TickOf(frame)) << bd << " " << frame;
        }
        ASSERT_EQ(ticks.TickAt(std::uint64_t{1} << 56), ticks.TickOf(std::uint64_t{1} << 56)) << bd;
    }
}

}  // namespace
}  // namespace regmidi
