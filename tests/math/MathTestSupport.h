#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <iomanip>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

// Bit-for-bit comparison of doubles: tells -0.0 from 0.0 and accepts NaN only
// against NaN. Use with EXPECT_TRUE(sameBits(expected, actual)).
inline ::testing::AssertionResult sameBits(double expected, double actual)
{
    const bool bothNan = std::isnan(expected) && std::isnan(actual);
    if (bothNan || std::bit_cast<std::uint64_t>(expected) == std::bit_cast<std::uint64_t>(actual)) {
        return ::testing::AssertionSuccess();
    }
    std::ostringstream text;
    text << std::setprecision(17) << "expected " << expected << ", got " << actual;
    return ::testing::AssertionFailure() << text.str();
}

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();
