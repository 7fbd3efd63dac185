// KX Contrast loaded from its .aex by the stand-in host, rendering frames on Mesa's
// software renderer, compared with the formula computed here.

#include "PluginTestSupport.h"

#include "host/PropertyList.h"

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

constexpr int32_t kContrastValue = 1;
constexpr int32_t kBrightnessValue = 2;

// c' = (c - 0.5) * contrast + 0.5 + brightness / 100 for red, green and blue, alpha kept;
// the render target's 8-bit layers clamp to 0..1. Alpha 0 leaves as all zeros.
kxtest::PixelReference contrastReference(double contrast, double brightness) {
    return [contrast, brightness](const Argb& in) {
        if (in[0] == 0.0f) {
            return Argb{0, 0, 0, 0};
        }
        Argb out = in;
        for (int c = 1; c < 4; ++c) {
            out[c] = static_cast<float>(std::clamp((in[c] - 0.5) * contrast + 0.5 + brightness / 100.0, 0.0, 1.0));
        }
        return out;
    };
}

// Two 8-bit roundings: the premultiplied layer (half a level, magnified by 1/alpha when the
// output pass divides by alpha) and the output (half a level); 0.01 level for the GPU's
// single precision. Alpha 0 must come out exact.
float eightBitLayers(float alpha) {
    return alpha == 0.0f ? 1e-6f : (0.5f + 0.5f / alpha + 0.01f) / 255.0f;
}

class ContrastTest : public ::testing::Test {
protected:
    PluginSession session{KX_CONTRAST_PLUGIN};
    kxhost::Host& host = session.host();

    void set(double contrast, double brightness) {
        host.parameters().set(kContrastValue, contrast);
        host.parameters().set(kBrightnessValue, brightness);
    }
};

TEST_F(ContrastTest, NamesItselfAndDeclaresTwoFloatSliders) {
    EXPECT_EQ(host.aboutText(), "KX Contrast v1.0\rKX Contrast");
    const kxhost::PropertyList& pipl = host.plugin().properties();
    EXPECT_EQ(pipl.name(), "KX Contrast");
    EXPECT_EQ(pipl.matchName(), "KX_Contrast");
    EXPECT_EQ(pipl.category(), "Orvane");
    EXPECT_EQ(pipl.entryPoint(), "EntryPointFunc");
    EXPECT_EQ(pipl.version(), 0x80001u);
    EXPECT_EQ(pipl.globalFlags(), 0u);
    EXPECT_EQ(pipl.globalFlags2(), 0x400u);
    // Global set-up reports the same words as the property list.
    const kxhost::GlobalOutput global = host.globalOutput();
    EXPECT_EQ(global.myVersion, 0x80001u);
    EXPECT_EQ(global.outFlags, 0);
    EXPECT_EQ(global.outFlags2, 0x400);

    struct Expected {
        const char* name;
        float low, high;
        double value;
        int16_t precision;
    };
    const std::vector<Expected> expected = {
        {"Contrast Value", 0.0f, 10.0f, 1.0, 2},
        {"Brightness Value", -100.0f, 100.0f, 0.0, 1},
    };
    EXPECT_EQ(host.reportedParamCount(), 3);
    const auto params = host.parameters().list();
    ASSERT_EQ(params.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].name);
        const PF_ParamDef& def = params[i].def;
        const PF_FloatSliderDef& fs = def.u.fs_d;
        EXPECT_STREQ(def.name, expected[i].name);
        EXPECT_EQ(def.param_type, PF_Param_FLOAT_SLIDER);
        EXPECT_EQ(def.uu.id, static_cast<int32_t>(i + 1));
        EXPECT_EQ(def.flags, 0);
        EXPECT_EQ(def.ui_flags, 0);
        EXPECT_EQ(fs.valid_min, expected[i].low);
        EXPECT_EQ(fs.valid_max, expected[i].high);
        EXPECT_EQ(fs.slider_min, expected[i].low);
        EXPECT_EQ(fs.slider_max, expected[i].high);
        EXPECT_EQ(fs.value, expected[i].value);
        EXPECT_EQ(fs.dephault, static_cast<float>(expected[i].value));
        EXPECT_EQ(fs.precision, expected[i].precision);
        EXPECT_EQ(fs.display_flags, 0);
        EXPECT_EQ(fs.curve_tolerance, 0.05f);
    }
}

struct ContrastCase {
    double contrast;
    double brightness;
    int width;
    int height;
};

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
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_TRUE(framesNear(input, result.output, contrastReference(c.contrast, c.brightness), eightBitLayers));
    }
}

struct ParameterFault {
    const char* name;
    int32_t id;
    bool checkout;  // else the check-in fails
    PF_Err error;
    double contrastDrawn;
    double brightnessDrawn;
    long checkouts;  // successful ones
};

TEST_F(ContrastTest, AParameterErrorStillRendersAndIsReturned) {
    const std::vector<ParameterFault> faults = {
        {"first check-out fails: both read as 0", kContrastValue, true, PF_Err_OUT_OF_MEMORY, 0.0, 0.0, 0},
        {"second check-out fails: brightness reads as 0", kBrightnessValue, true, 7, 1.8, 0.0, 1},
        {"first check-in fails: the second is not checked out", kContrastValue, false, 9, 1.8, 0.0, 1},
        {"second check-in fails after good check-outs", kBrightnessValue, false, 11, 1.8, -20.0, 2},
    };
    const World input = patternWorld(24, 12, PixelDepth::Eight);
    for (const ParameterFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        host.faults().clear();
        set(1.8, -20.0);
        kxtest::failParameter(host, fault.id, fault.checkout, fault.error);
        const long checkoutsBefore = host.paramCheckouts();
        const long checkinsBefore = host.paramCheckins();
        const FrameResult result = session.render(input);
        EXPECT_TRUE(result.rendered);
        EXPECT_EQ(result.render, fault.error);
        EXPECT_EQ(host.paramCheckouts() - checkoutsBefore, fault.checkouts);
        EXPECT_EQ(host.paramCheckins() - checkinsBefore, 2);
        EXPECT_TRUE(framesNear(input, result.output, contrastReference(fault.contrastDrawn, fault.brightnessDrawn),
                               eightBitLayers));
    }
    host.faults().clear();
}

} // namespace
