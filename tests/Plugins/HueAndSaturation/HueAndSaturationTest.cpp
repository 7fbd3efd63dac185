// KX Hue And Saturation loaded from build/plugins/KXHueAndSaturation.aex by the stand-in
// host, rendering real frames on Mesa's software renderer and compared with the YIQ
// formula computed here.

#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using kxhost::Argb;
using kxhost::FrameResult;
using kxhost::PixelDepth;
using kxhost::World;
using kxtest::framesEqual;
using kxtest::framesNear;
using kxtest::patternWorld;
using kxtest::PluginSession;

// These numbers address the parameters in the host and are also the ids the declaration test
// expects on the two sliders, so they must follow the order in which the plugin declares them.
constexpr int32_t kHueValue = 1;
constexpr int32_t kSaturation = 2;

// Rotation by minus the angle in YIQ, back to RGB, then mixed with the grey of the result's
// luminance; the 8-bit layers clamp to 0..1. A pixel of alpha 0 leaves as all zeros.
kxtest::PixelReference hueSaturationReference(double hueDegrees, double saturation) {
    // Whole turns drop out before the conversion to radians, so 360 gives exactly the angle of 0.
    // The float cast rounds the angle to single precision, while the rest of the formula runs in
    // double.
    const double hueAdjust = static_cast<float>(std::fmod(hueDegrees, 360.0) * 0.017453292519943);
    const double mixWeight = static_cast<float>(saturation);
    return [hueAdjust, mixWeight](const Argb& in) {
        if (in[0] == 0.0f) {
            return Argb{0, 0, 0, 0};
        }
        const double r = in[1], g = in[2], b = in[3];
        const double y = 0.299 * r + 0.587 * g + 0.114 * b;
        const double i = 0.595716 * r - 0.274453 * g - 0.321263 * b;
        const double q = 0.211456 * r - 0.522591 * g + 0.31135 * b;
        const double chroma = std::sqrt(i * i + q * q);
        const double hue = std::atan2(q, i) - hueAdjust;
        const double rotatedI = chroma * std::cos(hue);
        const double rotatedQ = chroma * std::sin(hue);
        const double rgb[3] = {y + 0.9563 * rotatedI + 0.6210 * rotatedQ, y - 0.2721 * rotatedI - 0.6474 * rotatedQ,
                               y - 1.1070 * rotatedI + 1.7046 * rotatedQ};
        // The grey is taken from the rotated channels before any clamping, and with other weights
        // than Y above. It therefore depends on the hue, even at saturation 0.
        const double luminance = 0.2125 * rgb[0] + 0.7154 * rgb[1] + 0.0721 * rgb[2];
        Argb out{in[0], 0, 0, 0};
        for (int c = 0; c < 3; ++c) {
            // Weight 1 keeps the rotated colour and weight 0 leaves only the grey. With luminance
            // 0.5, a channel of 0.9 and weight 0.3 the result is 0.5 + 0.3 * 0.4 = 0.62. Clamping
            // comes last, so a channel outside 0..1 can still be mixed back into range.
            out[c + 1] = static_cast<float>(std::clamp(luminance + mixWeight * (rgb[c] - luminance), 0.0, 1.0));
        }
        return out;
    };
}

// Colour stored under alpha 0 is not expected back, so even a neutral frame differs from its input
// at such pixels.
kxtest::PixelReference unchanged() {
    return [](const Argb& in) { return in[0] == 0.0f ? Argb{0, 0, 0, 0} : in; };
}

// 0.05 level of slack for the shader's single-precision sin, cos and atan.
const kxtest::PixelTolerance eightBitLayers = kxtest::eightBitLayersAnd(0.05f);

// The YIQ matrices are inverse to four to six decimals only: up to 0.1 level more.
float eightBitLayersAndYiqRoundTrip(float alpha) {
    // Fully transparent pixels get almost no slack, because their expected value is exactly zero
    // and no matrix is involved.
    return alpha == 0.0f ? 1e-6f : eightBitLayers(alpha) + 0.1f / 255.0f;
}

class HueAndSaturationTest : public ::testing::Test {
protected:
    // Both parameters are written on every call, so no frame inherits a value from an earlier
    // render in the same test.
    FrameResult render(double hue, double saturation, const World& input) {
        host.parameters().set(kHueValue, hue);
        host.parameters().set(kSaturation, saturation);
        return session.render(input);
    }

    PluginSession session{KX_HUE_AND_SATURATION_PLUGIN};
    // Bound from the session, so it must stay declared after it: members are initialised in
    // declaration order.
    kxhost::Host& host = session.host();
};

TEST_F(HueAndSaturationTest, DeclaresHueAndSaturationAndNamesItself) {
    EXPECT_EQ(host.aboutText(), "KX Hue And Saturation v1.0\rKX Hue And Saturation");
    kxtest::expectPropertyList(host.plugin().properties(), "KX Hue And Saturation", "KX_Hue_And_Saturation");
    kxtest::expectGlobalWords(host);

    // One more than the two sliders listed below, since After Effects counts the input layer as
    // parameter 0.
    EXPECT_EQ(host.reportedParamCount(), 3);
    const std::vector<kxtest::FloatSliderExpect> expected = {
        {"Hue Value", kHueValue, 0.0f, 360.0f, 0.0f, 360.0f, 0.0, 0.0f, 1},
        {"Saturation", kSaturation, 0.0f, 1.0f, 0.0f, 1.0f, 1.0, 1.0f, 2},
    };
    const auto params = host.parameters().list();
    // A fatal check, because the loop below indexes the list by the expected size.
    ASSERT_EQ(params.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        kxtest::expectFloatSlider(params[i].def, expected[i]);
    }
}

struct HueCase {
    double hue;
    double saturation;
    int width;
    int height;
};

TEST_F(HueAndSaturationTest, RotatesHueThenMixesWithGrey) {
    // Hue 0 isolates the mix with grey, saturation 1 isolates the rotation, 359.5 lies just short
    // of a full turn, and the last row is the smallest possible frame.
    const std::vector<HueCase> cases = {
        {90.0, 1.0, 32, 16},
        {200.0, 0.3, 19, 7},
        {45.0, 0.0, 24, 12},   // grey of luminance 0.2125 R + 0.7154 G + 0.0721 B, after the rotation
        {359.5, 0.75, 33, 5},
        {0.0, 0.5, 8, 8},
        {137.25, 1.0, 1, 1},
    };
    for (const HueCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "hue " << c.hue << ", saturation " << c.saturation);
        const World input = patternWorld(c.width, c.height, PixelDepth::Eight, 0, c.width);
        const FrameResult result = render(c.hue, c.saturation, input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_TRUE(framesNear(input, result.output, hueSaturationReference(c.hue, c.saturation), eightBitLayers));
    }
}

TEST_F(HueAndSaturationTest, NeutralValuesGiveTheInputBackAnd360IsNoRotation) {
    const World input = patternWorld(40, 20, PixelDepth::Eight, 40 * 4 + 8);
    const FrameResult atZero = render(0.0, 1.0, input);
    ASSERT_EQ(atZero.error(), PF_Err_NONE);
    EXPECT_TRUE(framesNear(input, atZero.output, unchanged(), eightBitLayersAndYiqRoundTrip));

    const FrameResult atFullTurn = render(360.0, 1.0, input);
    ASSERT_EQ(atFullTurn.error(), PF_Err_NONE);
    // The two outputs are compared with each other and without tolerance: both angles reduce to 0,
    // so the round-trip error must be identical in both.
    EXPECT_TRUE(framesEqual(atZero.output, atFullTurn.output));
}

TEST_F(HueAndSaturationTest, BlackKeepsItsColourAndAlphaIsNeverChanged) {
    World input(4, 2, PixelDepth::Eight);
    for (int x = 0; x < 4; ++x) {
        // Gives 255, 195, 135 and 75, so no pixel reaches the rule for alpha 0.
        const auto alpha = static_cast<uint8_t>(255 - x * 60);
        input.pixel8(x, 0) = PF_Pixel8{alpha, 0, 0, 0};
        input.pixel8(x, 1) = PF_Pixel8{alpha, 250, 10, 120};
    }
    for (const double hue : {0.0, 73.0, 180.0, 311.0}) {
        SCOPED_TRACE(::testing::Message() << "hue " << hue);
        const FrameResult result = render(hue, 0.4, input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        for (int x = 0; x < 4; ++x) {
            const PF_Pixel8 black = result.output.pixel8(x, 0);
            EXPECT_EQ((std::vector<int>{black.alpha, black.red, black.green, black.blue}),
                      (std::vector<int>{input.pixel8(x, 0).alpha, 0, 0, 0}))
                << "pixel " << x;
            EXPECT_EQ(result.output.pixel8(x, 1).alpha, input.pixel8(x, 1).alpha) << "pixel " << x;
        }
        EXPECT_TRUE(framesNear(input, result.output, hueSaturationReference(hue, 0.4), eightBitLayers));
    }
}

// The values a frame is expected to be drawn with, which under a fault can differ from the ones
// set.
struct Values {
    double hue;
    double saturation;
};

// The record is cleared before the first step only, so a skipped "Saturation" check-out
// reads what "Hue Value" left in the record.
TEST_F(HueAndSaturationTest, AParameterErrorStillRendersAndIsReturned) {
    // The hue also lies within 0..1 and differs from the saturation, so when it is read as the
    // saturation it is a valid weight that gives a visibly different frame.
    constexpr double kHue = 0.5;
    constexpr double kSaturationSet = 0.2;
    // The flag is true for a failing check-out and false for a failing check-in, followed by the
    // error to inject. The first row's zeros mean an unrotated grey frame, not an unchanged one.
    const std::vector<kxtest::ParameterFault<Values>> faults = {
        {"hue check-out fails: both read the cleared record", kHueValue, true, PF_Err_OUT_OF_MEMORY, {0.0, 0.0}},
        {"hue check-in fails: saturation reads the hue's record", kHueValue, false, 7, {kHue, kHue}},
        {"saturation check-in fails after good check-outs", kSaturation, false, 9, {kHue, kSaturationSet}},
    };
    const World input = patternWorld(24, 12, PixelDepth::Eight, 0, 5);
    const auto frame = [&] { return render(kHue, kSaturationSet, input); };
    // The reference is rebuilt from each row's drawn values, not from the constants set above, so
    // a frame that ignored the fault would fail the first two rows.
    kxtest::expectParameterFaults(host, faults, {frame, 2}, [&](const World& output, const Values& drawn) {
        return framesNear(input, output, hueSaturationReference(drawn.hue, drawn.saturation), eightBitLayers);
    });
}

} // namespace
