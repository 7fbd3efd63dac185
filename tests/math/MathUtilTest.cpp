/*
 * Pins down the scalar helpers at their edges: tolerance limits, NaN, signed zeros, infinities and
 * arguments outside a function's domain. Tables of cases drive the comparisons, and bit-exact
 * checks are used where ordinary equality would hide a zero's sign or reject an expected NaN.
 */
#include "math/MathUtil.h"

#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "MathTestSupport.h"

namespace {

TEST(MathUtilTest, FuzzyEqualIsAbsoluteAndInclusive)
{
    struct Case {
        double a;
        double b;
        bool equal;
    };
    // The tolerance does not grow with the operands: at 1e6 a gap of about 1e-9 is already
    // unequal. Two infinities are unequal as well, since their difference is NaN.
    const std::vector<Case> cases = {
        {0, 1e-12, true},
        {1e-12, 0, true},
        {0, 2e-12, false},
        // The computed difference is 1.000088900582341e-12.
        {1.0, 1.0 + 1e-12, false},
        {1e6, 1e6 + 1e-9, false},
        {-5, -5, true},
        {kNaN, 0, false},
        {0, kNaN, false},
        {kNaN, kNaN, false},
        {kInf, kInf, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.equal, MathUtil::fuzzyEqual(c.a, c.b)) << c.a << " vs " << c.b;
    }
}

TEST(MathUtilTest, ClampTestsLowerBoundFirst)
{
    struct Case {
        double v;
        double lo;
        double hi;
        double expected;
    };
    // With bounds 1 and 0, the value 0.5 is below 1 and gives 1, while 5 passes the lower test and
    // is cut to 0. Comparisons with NaN are false, so a NaN value passes through and a NaN bound
    // has no effect.
    const std::vector<Case> cases = {
        {-1, 0, 1, 0},
        {2, 0, 1, 1},
        {0.25, 0, 1, 0.25},
        {0.5, 1, 0, 1},  // inverted bounds: the lower bound wins
        {5, 1, 0, 0},
        {kNaN, 0, 1, kNaN},
        {0.5, kNaN, 1, 0.5},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameBits(c.expected, MathUtil::clamp(c.v, c.lo, c.hi)))
            << "clamp(" << c.v << ", " << c.lo << ", " << c.hi << ")";
    }
}

TEST(MathUtilTest, MinMaxDecideNaNAndSignedZeroByArgumentOrder)
{
    struct Case {
        double a;
        double b;
        double max;
        double min;
    };
    // When a > b is false, as with NaN or two zeros, max gives its second argument and min its
    // first. Swapping the arguments therefore changes the result.
    const std::vector<Case> cases = {
        {kNaN, 1, 1, kNaN},
        {1, kNaN, kNaN, 1},
        {0.0, -0.0, -0.0, 0.0},
        {-0.0, 0.0, 0.0, -0.0},
        {3, -2, 3, -2},
        {-2, 3, 3, -2},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameBits(c.max, MathUtil::max(c.a, c.b))) << "max(" << c.a << ", " << c.b << ")";
        EXPECT_TRUE(sameBits(c.min, MathUtil::min(c.a, c.b))) << "min(" << c.a << ", " << c.b << ")";
    }
}

TEST(MathUtilTest, DegreeFactorIsTheShortLiteral)
{
    EXPECT_TRUE(sameBits(3.1415926535897403, MathUtil::degToRad(180)));
    // The result is about 5e-14 below pi, while radToDeg maps pi to exactly 180, so a round trip
    // through both is not exact.
    EXPECT_NE(std::numbers::pi, MathUtil::degToRad(180));
    EXPECT_TRUE(sameBits(180.0, MathUtil::radToDeg(std::numbers::pi)));
    EXPECT_TRUE(sameBits(-90.0, MathUtil::radToDeg(-std::numbers::pi / 2)));
}

TEST(MathUtilTest, RoundFmodAbsLerp)
{
    EXPECT_EQ(3.0, MathUtil::round(2.5));
    // Halves go away from zero; floor(x + 0.5) would give -2 here.
    EXPECT_EQ(-3.0, MathUtil::round(-2.5));
    EXPECT_EQ(2.0, MathUtil::round(2.4999));
    EXPECT_EQ(-1.0, MathUtil::fmod(-7, 3));  // sign of x
    EXPECT_EQ(1.0, MathUtil::fmod(7, -3));
    EXPECT_EQ(0.5, MathUtil::fmod(5.5, 1));
    EXPECT_EQ(3.0, MathUtil::abs(-3));
    EXPECT_EQ(3.0, MathUtil::abs(3));
    // v >= 0 ? v : -v keeps the sign of -0.0, unlike fabs.
    EXPECT_TRUE(sameBits(-0.0, MathUtil::abs(-0.0)));
    // The factor is not limited to 0..1, so values outside it extrapolate: 0 + 10 * 1.5 = 15.
    EXPECT_EQ(15.0, MathUtil::lerp(0, 10, 1.5));
    EXPECT_EQ(-5.0, MathUtil::lerp(0, 10, -0.5));
    EXPECT_EQ(2.0, MathUtil::lerp(2, 6, 0));
    EXPECT_EQ(6.0, MathUtil::lerp(2, 6, 1));
}

TEST(MathUtilTest, WrappersDoNotGuardTheirDomains)
{
    EXPECT_TRUE(std::isnan(MathUtil::asin(2)));
    // Even a tiny rounding excess past -1 yields NaN, so callers must clamp first.
    EXPECT_TRUE(std::isnan(MathUtil::acos(-1.0000001)));
    EXPECT_TRUE(std::isnan(MathUtil::log(-1)));
    EXPECT_TRUE(std::isnan(MathUtil::sqrt(-1)));
    EXPECT_EQ(-kInf, MathUtil::log(0));
    EXPECT_EQ(0.0, MathUtil::atan2(0, 0));
    // Same argument order as the standard atan2.
    EXPECT_EQ(std::atan2(1.0, -1.0), MathUtil::atan2(1, -1));
    EXPECT_EQ(8.0, MathUtil::pow(2, 3));
}

TEST(MathUtilTest, Constants)
{
    EXPECT_TRUE(sameBits(1.7976931348623157e308, MathUtil::maxDouble));
    EXPECT_TRUE(sameBits(2.2250738585072014e-308, MathUtil::minDouble));
    EXPECT_TRUE(std::isnormal(MathUtil::minDouble));
    // minDouble is the smallest normal value, not the smallest positive one: half of it is
    // subnormal.
    EXPECT_FALSE(std::isnormal(MathUtil::minDouble / 2));
}

} // namespace
