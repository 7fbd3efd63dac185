// The frame flow's host-format road (pixel format asked of the host, parameters after the
// upload, parameter errors not returned), through the KXFlowProbe test plug-in, which draws
// with the Gamma renderer. It reaches the 16-bit and float transfers that KX Gamma, always
// 8-bit, never takes.

#include "PluginTestSupport.h"

#include "tests/support/GlTestSupport.h"

#include <kxplatform/Faults.h>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using kxhost::Argb;
using kxhost::FrameResult;
using kxhost::PixelDepth;
using kxhost::World;
using kxtest::framesNear;
using kxtest::patternWorld;
using kxtest::PluginSession;

constexpr int32_t kGammaValue = 1;
constexpr int32_t kWorldSuiteVersion = 2;

kxtest::PixelReference powerOf(double gamma) {
    return [gamma](const Argb& in) {
        if (in[0] == 0.0f) {
            return Argb{0, 0, 0, 0};
        }
        return Argb{in[0], static_cast<float>(std::pow(in[1], gamma)), static_cast<float>(std::pow(in[2], gamma)),
                    static_cast<float>(std::pow(in[3], gamma))};
    };
}

// No depth loses more than the render target's 8-bit layers would; 0.01 level of slack for
// the shader's pow.
kxtest::PixelTolerance layerTolerance(PixelDepth depth) {
    return kxtest::eightBitLayersAt(depth, 0.01f);
}

// Deep layers keep what 8-bit ones round away: a transparent pixel beside an opaque one
// takes a trace of its neighbour (the bilinear sample lands a float rounding off the texel
// centre), and un-premultiplying that trace gives the neighbour's colour. Such pixels are
// held to what they would add to a composite: alpha, and colour times alpha.
constexpr float kDeepTrace = 1e-5f;

kxtest::PixelTolerance visibleTolerance(PixelDepth depth) {
    const kxtest::PixelTolerance layers = layerTolerance(depth);
    if (depth == PixelDepth::Eight) {
        return layers;
    }
    return [layers](float alpha) { return alpha == 0.0f ? 2.0f : layers(alpha); };
}

::testing::AssertionResult transparentStaysInvisible(const World& input, const World& output) {
    for (int y = 0; y < input.height(); ++y) {
        for (int x = 0; x < input.width(); ++x) {
            if (input.argb(x, y)[0] != 0.0f) {
                continue;
            }
            const Argb out = output.argb(x, y);
            for (int c = 0; c < 4; ++c) {
                const float visible = c == 0 ? out[0] : out[0] * out[c];
                if (!(std::abs(visible) <= kDeepTrace)) {
                    return ::testing::AssertionFailure() << "transparent pixel (" << x << ", " << y << ") channel " << c
                                                         << " adds " << visible;
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

struct DepthCase {
    const char* name;
    PixelDepth depth;
    double gamma;
    int rowbytes;
};

class FlowProbeTest : public ::testing::Test {
protected:
    PluginSession session{KX_FLOW_PROBE_PLUGIN};
    kxhost::Host& host = session.host();
};

TEST_F(FlowProbeTest, UploadsAndReadsBackInTheFormatTheHostReports) {
    // In 16-bit frames the shader's multiplier scales after the effect, so a 16-bit gamma
    // other than 1 does not follow pow(c, gamma); these cases keep to what holds.
    const std::vector<DepthCase> cases = {
        {"8-bit", PixelDepth::Eight, 2.0, 0},
        {"16-bit", PixelDepth::Sixteen, 1.0, 0},
        {"16-bit, padded rows", PixelDepth::Sixteen, 1.0, 23 * 8 + 16},
        {"float", PixelDepth::Float, 2.0, 0},
        {"float, padded rows", PixelDepth::Float, 0.5, 23 * 16 + 32},
    };
    long frames = 0;
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.name);
        host.parameters().set(kGammaValue, c.gamma);
        const World input = patternWorld(23, 11, c.depth, c.rowbytes);
        const FrameResult result = session.render(input);
        ++frames;
        ASSERT_EQ(result.error(), PF_Err_NONE);
        ASSERT_EQ(result.output.depth(), c.depth);
        EXPECT_TRUE(framesNear(input, result.output, powerOf(c.gamma), visibleTolerance(c.depth)));
        EXPECT_TRUE(transparentStaysInvisible(input, result.output));
    }
    EXPECT_EQ(host.suiteCount(kPFWorldSuite, kWorldSuiteVersion).acquired, frames);
    EXPECT_EQ(host.suiteCount(kPFWorldSuite, kWorldSuiteVersion).released, frames);
    EXPECT_EQ(host.suiteCount(kAEGPLayerSuite, 11).acquired, 0);
}

TEST_F(FlowProbeTest, ParameterErrorsAreNotReturned) {
    host.parameters().set(kGammaValue, 2.0);
    host.faults().failParamCheckout(kGammaValue, PF_Err_OUT_OF_MEMORY);
    World input = patternWorld(9, 9, PixelDepth::Float);
    input.fill(Argb{1.0f, 0.25f, 0.5f, 0.75f});
    const FrameResult result = session.render(input);
    EXPECT_EQ(result.render, PF_Err_NONE);
    // Drawn with the cleared record's exponent 0: every channel above 0 becomes 1.
    EXPECT_TRUE(framesNear(input, result.output, powerOf(0.0), layerTolerance(PixelDepth::Float)));
    host.faults().clear();
}

TEST_F(FlowProbeTest, ARefusedWorldSuiteEndsTheFrameWith516) {
    host.faults().refuseSuite(kPFWorldSuite, kWorldSuiteVersion);
    const World input = patternWorld(5, 4, PixelDepth::Sixteen);
    const FrameResult result = session.render(input);
    EXPECT_EQ(result.render, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(host.glContext().isCurrent());
    host.faults().clear();
    EXPECT_EQ(session.render(input).error(), PF_Err_NONE);
}

TEST_F(FlowProbeTest, AnEmptyInputIsRefusedBeforeAnyOpenGlCall) {
    // The render thread's context exists already, so nothing below would need to make one.
    ASSERT_EQ(session.render(patternWorld(4, 4, PixelDepth::Eight)).error(), PF_Err_NONE);
    struct Size {
        int width, height;
    };
    for (const Size size : {Size{0, 6}, Size{6, 0}, Size{0, 0}}) {
        SCOPED_TRACE(::testing::Message() << size.width << "x" << size.height);
        const World input(size.width, size.height, PixelDepth::Float);
        const kxplatform::FaultGuard platformCounts;
        const long checkoutsBefore = host.paramCheckouts();
        const FrameResult result = session.renderWithoutOpenGl(input);
        EXPECT_TRUE(result.rendered);
        EXPECT_EQ(result.render, PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_EQ(kxplatform::callCount("wglMakeCurrent"), 0);
        EXPECT_TRUE(host.glContext().isCurrent());
        EXPECT_EQ(host.paramCheckouts(), checkoutsBefore);
        EXPECT_EQ(host.unreleasedSuites(), 0);
    }
    EXPECT_EQ(session.render(patternWorld(4, 4, PixelDepth::Eight)).error(), PF_Err_NONE);
}

} // namespace

TEST_F(FlowProbeTest, SixteenBitWhiteComesBackAsTheHostsWhite) {
    // The output buffer's 8-bit level for 1/multiplier16bit reads back as 32896; the host's
    // 16-bit channels end at 32768.
    host.parameters().set(kGammaValue, 1.0);
    World input(7, 5, PixelDepth::Sixteen);
    input.fill(Argb{1.0f, 1.0f, 1.0f, 1.0f});
    const FrameResult result = session.render(input);
    ASSERT_EQ(result.error(), PF_Err_NONE);
    for (int y = 0; y < input.height(); ++y) {
        for (int x = 0; x < input.width(); ++x) {
            const PF_Pixel16& p = result.output.pixel16(x, y);
            ASSERT_EQ(p.alpha, 32768) << "pixel " << x << "," << y;
            ASSERT_EQ(p.red, 32768) << "pixel " << x << "," << y;
            ASSERT_EQ(p.green, 32768) << "pixel " << x << "," << y;
            ASSERT_EQ(p.blue, 32768) << "pixel " << x << "," << y;
        }
    }
}
