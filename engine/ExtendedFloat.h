// Arithmetic of the x87 80-bit extended format (64-bit significand), every operation
// rounding to nearest with ties to even, done in integers so that the results are the
// same on every platform whatever width long double has there.
#pragma once

#include <cstdint>

namespace regmidi {

// A non-negative value Significand x 2^Exponent. A non-zero value has bit 63 of its
// significand set; zero has significand 0.
struct Extended {
    std::uint64_t Significand = 0;
    int Exponent = 0;

    // The exact value of n (every 64-bit integer fits the significand).
    static Extended FromInteger(std::uint64_t n);

    // x / d rounded to the 64-bit significand; d must be from 1 to 2^40.
    static Extended Divide(Extended x, std::uint64_t d);

    // x * y rounded to the 64-bit significand.
    static Extended Multiply(Extended x, Extended y);

    // The value truncated toward zero, saturated at limit.
    std::uint64_t Truncate(std::uint64_t limit) const;

    // The value rounded to the nearest integer, ties to even, saturated at limit.
    std::uint64_t Round(std::uint64_t limit) const;
};

}  // namespace regmidi
