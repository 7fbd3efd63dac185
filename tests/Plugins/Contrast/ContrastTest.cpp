// KX Contrast loaded from its .aex by the stand-in host, rendering frames on Mesa's
// software renderer, compared with the formula computed here.

#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using kxhost::Argb;
using kxhost::FrameResult;
using kxhost::PixelDepth;
using kxhost::World;
using kxtest::framesNear;
using kxtest::patternWorld;
using kxtest::PluginSession;

// Indices count from 1 because parameter 0 is the input layer. They must match the order in which
// the plugin declares its sliders.
constexpr int32_t kContrastValue = 1;
constexpr int32_t kBrightnessValue = 2;

// c' = (c - 0.5) * contrast + 0.5 + brightness / 100 for red, green and blue, alpha kept;
// the render target's 8-bit layers clamp to 0..1. Alpha 0 leaves as all zeros.
kxtest::PixelReference contrastReference(double contrast, double brightness) {
    // Captures by value, since the returned function is called after this one's parameters are
    // gone.
    return [contrast, brightness](const Argb& in) {
        // Without this case, contrast 0 would turn a fully transparent pixel's colour into 0.5
        // instead of leaving it zero.
        if (in[0] == 0.0f) {
            return Argb{0, 0, 0, 0};
        }
        Argb out = in;
        // Channel 0 is alpha and is skipped.
        for (int c = 1; c < 4; ++c) {
            // With contrast 2 and brightness -30, 0.75 gives 0.25 * 2 + 0.5 - 0.3 = 0.7, and 0.25
            // gives -0.3, which clamps to 0.
            out[c] = static_cast<float>(std::clamp((in[c] - 0.5) * contrast + 0.5 + brightness / 100.0, 0.0, 1.0));
        }
        return out;
    };
}

// 0.01 level for the GPU's single precision.
const kxtest::PixelTolerance eightBitLayers = kxtest::eightBitLayersAnd(0.01f);

class ContrastTest : public ::testing::Test {
protected:
    PluginSession session{KX_CONTRAST_PLUGIN};
    // Initialised from session, so it has to stay declared after it.
    kxhost::Host& host = session.host();

    void set(double contrast, double brightness) {
        host.parameters().set(kContrastValue, contrast);
        host.parameters().set(kBrightnessValue, brightness);
    }
};

TEST_F(ContrastTest, NamesItselfAndDeclaresTwoFloatSliders) {
    EXPECT_EQ(host.aboutText(), "KX Contrast v1.0\rKX Contrast");
    kxtest::expectPropertyList(host.plugin().properties(), "KX Contrast", "KX_Contrast");
    kxtest::expectGlobalWords(host);

    const std::vector<kxtest::FloatSliderExpect> expected = {
        {"Contrast Value", kContrastValue, 0.0f, 10.0f, 0.0f, 10.0f, 1.0, 1.0f, 2},
        {"Brightness Value", kBrightnessValue, -100.0f, 100.0f, -100.0f, 100.0f, 0.0, 0.0f, 1},
    };
    // The reported count includes the input layer; the list below holds just the two sliders.
    EXPECT_EQ(host.reportedParamCount(), 3);
    const auto params = host.parameters().list();
    // Stops the test on a mismatch, because the loop indexes both lists.
    ASSERT_EQ(params.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        kxtest::expectFloatSlider(params[i].def, expected[i]);
    }
}

struct ContrastCase {
    double contrast;
    double brightness;
    int width;
    int height;
};

// Contrast 10 reaches both clamps with no brightness: 0.6 gives 1.5 and becomes 1, while 0.4 gives
// -0.5 and becomes 0.
TEST_F(ContrastTest, ScalesAroundMidGreyThenAddsBrightness) {
    const std::vector<ContrastCase> cases = {
        {1.0, 0.0, 32, 16},     // neutral: the input comes back
        {0.0, 0.0, 17, 5},      // every colour channel 0.5
        {0.0, 30.0, 17, 5},     // 0.5 plus the offset
        {1.0, 100.0, 9, 4},     // full scale up: white
        {1.0, -100.0, 9, 4},    // full scale down: black
        {2.0, -30.0, 32, 16},   // contrast first: (c - 0.5) * 2 + 0.2
        {0.35, 12.5, 31, 3},
        {10.0, 0.0, 16, 16},
    };
    for (const ContrastCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "contrast " << c.contrast << ", brightness " << c.brightness);
        set(c.contrast, c.brightness);
        const World input = patternWorld(c.width, c.height, PixelDepth::Eight, 0, c.width);
        const FrameResult result = session.render(input);
        // A failed render ends the test here, before its output is compared.
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_TRUE(framesNear(input, result.output, contrastReference(c.contrast, c.brightness), eightBitLayers));
    }
}

// The values a render is expected to have drawn with, which under a fault can differ from those
// set on the host.
struct Values {
    double contrast;
    double brightness;
};

// A fault changes what is drawn, not whether a frame is drawn. When the first check-in fails,
// contrast 1.8 has already been read, but the error stops the second check-out and brightness
// becomes 0.
TEST_F(ContrastTest, AParameterErrorStillRendersAndIsReturned) {
    const std::vector<kxtest::ParameterFault<Values>> faults = {
        {"first check-out fails: both read as 0", kContrastValue, true, PF_Err_OUT_OF_MEMORY, {0.0, 0.0}, 0},
        {"second check-out fails: brightness reads as 0", kBrightnessValue, true, 7, {1.8, 0.0}, 1},
        {"first check-in fails: the second is not checked out", kContrastValue, false, 9, {1.8, 0.0}, 1},
        {"second check-in fails after good check-outs", kBrightnessValue, false, 11, {1.8, -20.0}, 2},
    };
    const World input = patternWorld(24, 12, PixelDepth::Eight);
    // Both values are set away from 0 and from neutral before each render, so a parameter that
    // falls back to 0 shows in the pixels.
    const auto render = [&] {
        set(1.8, -20.0);
        return session.render(input);
    };
    // Compares against the values that survived the fault. With both at 0, every pixel that is not
    // fully transparent must be mid-grey, which tells a rendered frame from an input merely passed
    // through.
    kxtest::expectParameterFaults(host, faults, {render, 2}, [&](const World& output, const Values& drawn) {
        return framesNear(input, output, contrastReference(drawn.contrast, drawn.brightness), eightBitLayers);
    });
}

} // namespace
