/*
 * Pins down the colour type to the last bit: its layout, parsing from hex text, arithmetic,
 * invalid marker, equality and interpolation. Results are mostly compared through a bitwise helper
 * and not with the type's own operator==, which has a tolerance and treats invalid colours as
 * equal. Several expected values carry single-precision rounding although the components are
 * doubles, so a more accurate calculation would fail here.
 */
#include "math/Color.h"

#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "MathTestSupport.h"

namespace {

using ::sameBits;

// Together with the size check this means four doubles in a row, with no padding or hidden
// members, that can be copied as raw bytes.
static_assert(std::is_trivially_copyable_v<Color> && std::is_standard_layout_v<Color>);
static_assert(sizeof(Color) == 4 * sizeof(double));

::testing::AssertionResult sameBits(const Color& expected, const Color& actual)
{
    for (int i = 0; i < 4; ++i) {
        // Calls the overload for doubles, which the using-declaration above brings into this
        // namespace. Without it the colour overload would hide the global one.
        if (!sameBits(expected.rgba[i], actual.rgba[i])) {
            return ::testing::AssertionFailure()
                << std::setprecision(17) << "component " << i << ": expected (" << expected.r() << ", "
                << expected.g() << ", " << expected.b() << ", " << expected.a() << "), got ("
                << actual.r() << ", " << actual.g() << ", " << actual.b() << ", " << actual.a() << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

// Quotients of the hex forms, taken in single precision.
double nibble(int v) { return static_cast<float>(v) / 15.0f; }
// The division is done in float and then widened: 128 / 255 becomes 0.501960813999176. Dividing in
// double gives other bits and would not match.
double byte(int v) { return static_cast<float>(v) / 255.0f; }

TEST(ColorTest, ConstructionAccessorsAndSet)
{
    EXPECT_TRUE(sameBits(Color(1, 1, 1, 1), Color()));
    const Color c(0.1, 0.2, 0.3, 0.4);
    EXPECT_EQ(0.1, c.r());
    EXPECT_EQ(0.2, c.g());
    EXPECT_EQ(0.3, c.b());
    EXPECT_EQ(0.4, c.a());
    EXPECT_EQ(c.rgba[0], c.r());
    EXPECT_EQ(c.rgba[3], c.a());
    Color d;
    Color& assigned = (d = c);
    EXPECT_EQ(&d, &assigned);
    EXPECT_TRUE(sameBits(c, d));
    // Values below 0 and above 1 are stored as they are; nothing is clamped.
    d.set(-1, 2, 3.5, 0);
    EXPECT_TRUE(sameBits(Color(-1, 2, 3.5, 0), d));
}

TEST(ColorTest, FromHexText)
{
    struct Case {
        std::string text;
        Color expected;
    };
    // Three digits are RGB, four RGBA, six RRGGBB and eight AARRGGBB, so alpha comes last in the
    // short form but first in the long one. Without alpha the colour is opaque. "#12zz" has four
    // characters and takes the RGBA form, but only 12 is converted: red and green are 0, blue is 1
    // / 15 and alpha 2 / 15.
    const std::vector<Case> cases = {
        {"#F80", {1.0, 0.5333333611488342, 0.0, 1.0}},
        {"#F80C", {1.0, 0.5333333611488342, 0.0, 0.800000011920929}},
        {"#FF8000", {1.0, 0.501960813999176, 0.0, 1.0}},
        {"#80FF8000", {1.0, 0.501960813999176, 0.0, 0.501960813999176}},
        {"#336699", {0.20000000298023224, byte(0x66), byte(0x99), 1.0}},
        {"#ff8000", {1.0, 0.501960813999176, 0.0, 1.0}},
        {"#000", {0, 0, 0, 1}},
        {"#00000000", {0, 0, 0, 0}},
        {"#1234", {nibble(1), nibble(2), nibble(3), nibble(4)}},
        {"#12345678", {byte(0x34), byte(0x56), byte(0x78), byte(0x12)}},
        // Not a hex colour: white, nothing converted.
        {"FFF", {1, 1, 1, 1}},
        {"a#FFF", {1, 1, 1, 1}},
        {"", {1, 1, 1, 1}},
        {"#12345", {1, 1, 1, 1}},
        {"#1234567", {1, 1, 1, 1}},
        // The count of characters decides the form, not the digits converted.
        {"#12zz", {0.0, 0.0, 0.06666667014360428, 0.13333334028720856}},
        {"#0x12", {0.0, 0.0, nibble(1), nibble(2)}},
        {"# 12", {0.0, nibble(1), nibble(2), 1.0}},
        // A minus sign negates modulo 2^64.
        {"#-002", {1, 1, 1, nibble(14)}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(sameBits(c.expected, Color(c.text))) << '"' << c.text << '"';
    }
}

TEST(ColorTest, FromHexTextRaisesConversionErrors)
{
    // An empty number throws and does not fall back to white as a wrong length does, so the
    // conversion happens before the length is judged.
    EXPECT_THROW(Color("#"), std::invalid_argument);
    EXPECT_THROW(Color("#zzz"), std::invalid_argument);
    EXPECT_THROW(Color("#-"), std::invalid_argument);
    // 17 digits need 68 bits and overflow, while the 16 below just fill 64 bits and convert.
    EXPECT_THROW(Color("#" + std::string(17, 'F')), std::out_of_range);
    EXPECT_NO_THROW(Color("#" + std::string(16, 'F')));
}

TEST(ColorTest, Arithmetic)
{
    const Color a(0.5, 1, 2, 4);
    const Color b(0.25, -1, 3, 0.5);
    // The operators work component by component, alpha included. The inputs have short binary
    // fractions, so each result is exact and can be compared bit for bit.
    EXPECT_TRUE(sameBits(Color(0.75, 0, 5, 4.5), a + b));
    EXPECT_TRUE(sameBits(Color(0.25, 2, -1, 3.5), a - b));
    EXPECT_TRUE(sameBits(Color(0.125, -1, 6, 2), a * b));
    EXPECT_TRUE(sameBits(Color(1, 2, 4, 8), a * 2.0));
    EXPECT_TRUE(sameBits(Color(0.5, 1, 2, 4), a));
    EXPECT_TRUE(sameBits(Color(0.25, 1, 4, 16), a * a));
}

TEST(ColorTest, InvalidMarker)
{
    struct Case {
        Color c;
        bool invalid;
    };
    // One component below zero is enough, however small. Negative zero is not below zero, and NaN
    // compares false, so neither marks a colour invalid; a -1 next to a NaN still does.
    const std::vector<Case> cases = {
        {{0.5, -0.1, 0, 0}, true}, {{0, 0, 0, 0}, false}, {{0, 0, 0, -1e-300}, true},
        {{-0.0, -0.0, -0.0, -0.0}, false}, {{kNaN, kNaN, kNaN, kNaN}, false}, {{kNaN, -1, 0, 0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.invalid, c.c.isInvalid()) << c.c.r() << ", " << c.c.g() << ", " << c.c.b() << ", " << c.c.a();
    }
    Color c(0.2, 0.4, 0.6, 0.8);
    c.setInvalid();
    EXPECT_TRUE(sameBits(Color(-1, -1, -1, -1), c));
    EXPECT_TRUE(c.isInvalid());
}

TEST(ColorTest, Equality)
{
    struct Case {
        Color a;
        Color b;
        bool equal;
    };
    // Two invalid colours are equal whatever their components, and an invalid one never equals a
    // valid one here. Otherwise each component may differ by up to 1e-12, that limit included. NaN
    // is within no distance of anything, so it is unequal even to itself.
    const std::vector<Case> cases = {
        {{-1, -1, -1, -1}, {0.5, -0.1, 0, 0}, true},  // both invalid
        {{-1, -1, -1, -1}, {1, 1, 1, 1}, false},
        {{1, 1, 1, 1}, {-1, -1, -1, -1}, false},
        {{0.25, 0.4, 0.6, 0.8}, {0.25 + 0x1p-40, 0.4, 0.6, 0.8}, true},  // 2^-40 < 1e-12, exact
        {{0.2, 0.4, 0.6, 0.8}, {0.2, 0.4, 0.6, 0.8 + 2e-12}, false},
        {{0, 0, 0, 0}, {0, 0, 1e-12, 0}, true},
        {{0, 0, 0, 0}, {0, 2e-12, 0, 0}, false},
        {{kNaN, 0, 0, 0}, {kNaN, 0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.equal, c.a == c.b) << c.a.r() << ", " << c.a.g() << ", " << c.a.b() << ", " << c.a.a()
                                       << " vs " << c.b.r() << ", " << c.b.g() << ", " << c.b.b() << ", "
                                       << c.b.a();
    }
}

TEST(ColorTest, LerpClampsAndWeighsInSinglePrecision)
{
    const Color from(0.1, 0.2, 0.3, 0.4);
    // The values far outside 0 to 1 show that t is clamped but the components are not.
    const Color to(0.9, -3, 7.5, 1e10);
    EXPECT_TRUE(sameBits(from, Color::lerp(from, to, 0)));
    EXPECT_TRUE(sameBits(from, Color::lerp(from, to, -3)));
    EXPECT_TRUE(sameBits(to, Color::lerp(from, to, 1)));
    EXPECT_TRUE(sameBits(to, Color::lerp(from, to, 7)));

    const Color white(1, 1, 1, 1);
    // 1 - 0.1 as a float is 0.8999999761581421, and adding 0.1 leaves the sum just short of 1.
    // Blending white with white therefore does not give exact white.
    EXPECT_TRUE(sameBits(Color(0.9999999761581421, 0.9999999761581421, 0.9999999761581421, 0.9999999761581421),
                         Color::lerp(white, white, 0.1)));

    const Color black(0, 0, 0, 0);
    const Color mid = Color::lerp(black, white, 0.5);
    EXPECT_TRUE(sameBits(Color(0.5, 0.5, 0.5, 0.5), mid));
    // from weighs 1 - t rounded to a float; to weighs t in full precision.
    const double t = 0.3;
    // For 0.3 this is 0.699999988079071 and not 0.7, so the two weights do not add up to exactly
    // 1.
    const double w = static_cast<float>(1.0 - t);
    const Color blend = Color::lerp(from, to, t);
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(sameBits(from.rgba[i] * w + to.rgba[i] * t, blend.rgba[i])) << "component " << i;
    }
}

} // namespace
