// KX Gamma loaded from build/plugins/KXGamma.aex by the stand-in host, rendering real
// frames on Mesa's software renderer and compared with the formula computed here.

#include "PluginTestSupport.h"

#include "tests/support/GlTestSupport.h"

#ifndef _WIN32
#include <kxplatform/Faults.h>
#endif

#include <glbinding/callbacks.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

using kxhost::Argb;
using kxhost::FrameResult;
using kxhost::PixelDepth;
using kxhost::World;
using kxtest::framesNear;
using kxtest::patternWorld;
using kxtest::PluginSession;

// Renders small 8-bit frames through the gamma plug-in and checks output pixels against a formula
// computed on the CPU, then checks how the plug-in treats its host and OpenGL. A test sets the
// gamma through the host's parameters, builds a World, renders it through the fixture's session
// and examines the returned error and pixels. Fault tests arm an error in the host first and look
// at the code that comes back, the suites and the context. Where OpenGL calls are counted, a frame
// is rendered beforehand to keep one-time set-up out of the count.
constexpr int32_t kGammaValue = 1;

// Output = un-premultiplied pow(c, gamma) for red, green and blue, alpha unchanged; a pixel
// of alpha 0 leaves as all zeros, whatever its colour.
kxtest::PixelReference gammaReference(double gamma) {
    // Captures gamma by value because the returned function is called after gammaReference has
    // ended. Index 0 of an Argb is alpha; 1 to 3 are red, green and blue.
    return [gamma](const Argb& in) {
        if (in[0] == 0.0f) {
            return Argb{0, 0, 0, 0};
        }
        return Argb{in[0], static_cast<float>(std::pow(in[1], gamma)), static_cast<float>(std::pow(in[2], gamma)),
                    static_cast<float>(std::pow(in[3], gamma))};
    };
}

// Within 1 level for opaque pixels and about 128/alpha(0..255) levels for translucent
// ones; 0.01 level of slack for the shader's pow.
const kxtest::PixelTolerance eightBitLayers = kxtest::eightBitLayersAnd(0.01f);

// pow(0, 0) is undefined in GLSL: lifts channels of 0 to one level.
World withoutZeroChannels(World world) {
    for (int y = 0; y < world.height(); ++y) {
        for (int x = 0; x < world.width(); ++x) {
            Argb pixel = world.argb(x, y);
            // Starts at 1 to leave alpha alone, so a pixel of alpha 0 stays one and is still
            // expected to leave as zeros.
            for (int c = 1; c < 4; ++c) {
                pixel[c] = pixel[c] == 0.0f ? 1.0f / 255 : pixel[c];
            }
            world.setArgb(x, y, pixel);
        }
    }
    return world;
}

// GoogleTest builds a new fixture for each test, so call and suite totals start afresh with each
// session. host refers into session and must stay declared after it, because members are
// initialised in declaration order.
class GammaTest : public ::testing::Test {
protected:
    PluginSession session{KX_GAMMA_PLUGIN};
    kxhost::Host& host = session.host();
};

TEST_F(GammaTest, DeclaresGammaValueAndNamesItself) {
    EXPECT_EQ(host.aboutText(), "KX Gamma v1.0\rKX Gamma");
    // The reported count includes the input layer, which After Effects numbers 0; the list below
    // holds the slider alone.
    EXPECT_EQ(host.reportedParamCount(), 2);
    const auto params = host.parameters().list();
    // Ends the test on a wrong size, since params[0] below needs an element.
    ASSERT_EQ(params.size(), 1u);
    kxtest::expectFloatSlider(params[0].def, {.name = "Gamma Value",
                                              .id = 1,
                                              .validMin = 0.0f,
                                              .validMax = 4.0f,
                                              .sliderMin = 0.0f,
                                              .sliderMax = 4.0f,
                                              .value = 1.0,
                                              .dephault = 1.0f,
                                              .precision = 1});
}

TEST_F(GammaTest, InstallsTheGlErrorReport) {
    if (!kxtest::kPluginGlCallsVisible) {
        GTEST_SKIP() << kxtest::kPluginGlCallsHidden;
    }
    // One of the seven plug-ins that print "error: " after a failing GL call.
    const World input = patternWorld(8, 4, PixelDepth::Eight);
    ASSERT_EQ(session.render(input).error(), PF_Err_NONE);
    // glbinding keeps the callback as a std::function, which converts to true only when one is
    // set. The frame above comes first, so the plug-in has had its chance to install it.
    EXPECT_TRUE(static_cast<bool>(glbinding::afterCallback()));
}

struct GammaCase {
    double gamma;
    int width;
    int height;
    int rowbytes;  // 0: packed
};

TEST_F(GammaTest, RaisesEachColourChannelToGamma) {
    // The sizes mix odd widths, a single pixel and padded rows. In the third case 40 pixels of 4
    // bytes fill 160 bytes but each row takes 172, so code that assumed packed rows would read
    // every row after the first from the wrong place.
    const std::vector<GammaCase> cases = {
        {1.0, 32, 16, 0},     // neutral
        {2.0, 19, 7, 0},      // squares: 0.5 becomes 0.25
        {0.45, 40, 25, 40 * 4 + 12},  // brightens; rows longer than the frame
        {3.7, 1, 1, 0},
        {2.0, 257, 3, 0},
    };
    for (const GammaCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "gamma " << c.gamma << ", " << c.width << "x" << c.height);
        host.parameters().set(kGammaValue, c.gamma);
        const World input = patternWorld(c.width, c.height, PixelDepth::Eight, c.rowbytes, c.width);
        const FrameResult result = session.render(input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_TRUE(framesNear(input, result.output, gammaReference(c.gamma), eightBitLayers));
    }
}

TEST_F(GammaTest, HalfGreyOpaqueSquaresToAQuarter) {
    host.parameters().set(kGammaValue, 2.0);
    World input(2, 1, PixelDepth::Eight);
    // PF_Pixel8 lists alpha first, so this is red 128, green 255 and blue 0. Squaring gives 128 *
    // 128 / 255 = 64.25, rounded to 64, while 255 and 0 map to themselves.
    input.pixel8(0, 0) = PF_Pixel8{255, 128, 255, 0};
    input.pixel8(1, 0) = PF_Pixel8{255, 64, 32, 16};
    const FrameResult result = session.render(input);
    ASSERT_EQ(result.error(), PF_Err_NONE);
    const PF_Pixel8 first = result.output.pixel8(0, 0);
    const PF_Pixel8 second = result.output.pixel8(1, 0);
    // round(255 * (c / 255)^2)
    EXPECT_EQ((std::vector<int>{first.alpha, first.red, first.green, first.blue}),
              (std::vector<int>{255, 64, 255, 0}));
    // 64, 32 and 16 give 16.06, 4.02 and 1.004 before rounding. The match is exact here, without
    // the tolerance used for pattern frames.
    EXPECT_EQ((std::vector<int>{second.alpha, second.red, second.green, second.blue}),
              (std::vector<int>{255, 16, 4, 1}));
}

TEST_F(GammaTest, AParameterErrorStillRendersAndIsReturned) {
    // Each entry holds the parameter, whether its check-out (true) or its check-in (false) fails,
    // the error to return, and the exponent the frame must show in spite of it.
    const std::vector<kxtest::ParameterFault<double>> faults = {
        {"check-out fails: the cleared record gives exponent 0", kGammaValue, true, PF_Err_OUT_OF_MEMORY, 0.0},
        {"check-in fails after a good check-out", kGammaValue, false, 7, 2.0},
    };
    // At exponent 0 the reference's std::pow(0, 0) is 1 while the shader's result is undefined, so
    // the input may hold no colour channel of 0.
    const World input = withoutZeroChannels(patternWorld(24, 12, PixelDepth::Eight));
    // Setting 2.0 before each render keeps the two cases apart: a frame with exponent 0 cannot
    // have come from the slider.
    const auto render = [&] {
        host.parameters().set(kGammaValue, 2.0);
        return session.render(input);
    };
    kxtest::expectParameterFaults(host, faults, {render, 1}, [&](const World& output, double exponent) {
        return framesNear(input, output, gammaReference(exponent), eightBitLayers);
    });
}

struct CheckoutFault {
    const char* name;
    bool layerPixels;  // else the output check-out fails
    PF_Err error;
};

TEST_F(GammaTest, AFailedFrameCheckoutReturnsItsErrorBeforeAnyOpenGlCall) {
    const World input = patternWorld(8, 8, PixelDepth::Eight);
    // The render thread's context exists already, so nothing below would need to make one.
    ASSERT_EQ(session.render(input).error(), PF_Err_NONE);

    const std::vector<CheckoutFault> faults = {
        {"input pixels", true, PF_Err_OUT_OF_MEMORY},
        {"output world", false, 7},
    };
    for (const CheckoutFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        // Drops the fault of the previous turn, so that just one is armed.
        host.faults().clear();
        if (fault.layerPixels) {
            host.faults().failLayerPixels(fault.error);
        } else {
            host.faults().failOutputCheckout(fault.error);
        }
#ifndef _WIN32
        const kxplatform::FaultGuard platformCounts;
#endif
        // Read just before the render. The count must not move, because a failed frame check-out
        // has to end the frame before the gamma is read.
        const long checkoutsBefore = host.paramCheckouts();
        const FrameResult result = session.renderWithoutOpenGl(input);
        EXPECT_TRUE(result.rendered);
        EXPECT_EQ(result.render, fault.error);
#ifndef _WIN32
        EXPECT_EQ(kxplatform::callCount("wglMakeCurrent"), 0);
        EXPECT_EQ(kxplatform::callCount("wglCreateContextAttribsARB"), 0);
#endif
        EXPECT_TRUE(host.glContext().isCurrent());
        EXPECT_EQ(host.paramCheckouts(), checkoutsBefore);
        EXPECT_EQ(host.suiteCount(kAEGPLayerSuite, 11).acquired, 1);  // the first frame's only
    }
    host.faults().clear();
}

TEST_F(GammaTest, FramesOfOneSizeReuseTheFramebuffersAndTheQuad) {
    if (!kxtest::kPluginGlCallsVisible) {
        GTEST_SKIP() << kxtest::kPluginGlCallsHidden;
    }
    host.parameters().set(kGammaValue, 0.8);
    const World small = patternWorld(20, 10, PixelDepth::Eight);
    const World large = patternWorld(30, 12, PixelDepth::Eight, 0, 3);
    // This frame creates the framebuffers and the quad. The log starts after it, so the zeros
    // below mean reuse.
    ASSERT_EQ(session.render(small).error(), PF_Err_NONE);

    kxtest::GlCallLog glCalls;
    const FrameResult again = session.render(small);
    ASSERT_EQ(again.error(), PF_Err_NONE);
    EXPECT_EQ(glCalls.count("glGenFramebuffers"), 0);
    EXPECT_EQ(glCalls.count("glDeleteFramebuffers"), 0);
    EXPECT_EQ(glCalls.count("glGenRenderbuffers"), 1);  // the frame's one layer
    EXPECT_EQ(glCalls.count("glGenVertexArrays"), 0);
    EXPECT_EQ(glCalls.count("glGenBuffers"), 0);
    EXPECT_EQ(glCalls.count("glBufferData"), 0);
    EXPECT_TRUE(framesNear(small, again.output, gammaReference(0.8), eightBitLayers));

    glCalls.clear();
    const FrameResult resized = session.render(large);
    ASSERT_EQ(resized.error(), PF_Err_NONE);
    // A new size replaces three framebuffers, but the quad does not depend on the frame size, so
    // its vertex array stays.
    EXPECT_EQ(glCalls.count("glDeleteFramebuffers"), 3);
    EXPECT_EQ(glCalls.count("glGenFramebuffers"), 3);
    EXPECT_EQ(glCalls.count("glGenRenderbuffers"), 2);  // output and layer
    EXPECT_EQ(glCalls.count("glGenVertexArrays"), 0);
    EXPECT_TRUE(framesNear(large, resized.output, gammaReference(0.8), eightBitLayers));
}

TEST_F(GammaTest, InterleavedFramesOnFourThreadsMatchOneThread) {
    host.parameters().set(kGammaValue, 1.6);
    // Four different sizes, one with 8 bytes of padding per row, so that threads sharing per-size
    // state would show up as wrong pixels.
    const std::vector<World> inputs = {
        patternWorld(37, 23, PixelDepth::Eight, 0, 1),
        patternWorld(64, 48, PixelDepth::Eight, 0, 2),
        patternWorld(16, 80, PixelDepth::Eight, 16 * 4 + 8, 3),
        patternWorld(50, 50, PixelDepth::Eight, 0, 4),
    };
    std::vector<World> singleThread;
    for (const World& input : inputs) {
        FrameResult result = session.render(input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        // Checks the baseline against the formula first; otherwise the threaded comparison could
        // pass by matching an equally wrong frame.
        ASSERT_TRUE(framesNear(input, result.output, gammaReference(1.6), eightBitLayers));
        singleThread.push_back(std::move(result.output));
    }

    kxtest::expectThreadedFramesMatch(host, inputs, singleThread, 6, 4);
}

TEST_F(GammaTest, HoldsItsSuitesForTheFrameAndReleasesThem) {
    const World input = patternWorld(12, 9, PixelDepth::Eight);
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(session.render(input).error(), PF_Err_NONE);
    }
    // One acquire and one release per frame give 3 and 3 after three frames. Fixed totals also
    // catch a suite taken twice and released twice, which merely comparing the two counts would
    // miss.
    for (const auto& [name, version] : std::vector<std::pair<const char*, int32_t>>{
             {kAEGPPFInterfaceSuite, 1}, {kAEGPLayerSuite, 11}, {kAEGPItemSuite, 10}, {kPFHandleSuite, 2}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(host.suiteCount(name, version).acquired, 3);
        EXPECT_EQ(host.suiteCount(name, version).released, 3);
    }
    // One handle per frame, and none left alive after the last.
    EXPECT_EQ(host.handlesAllocated(), 3);
    EXPECT_EQ(host.liveHandles(), 0);
}

struct LateFault {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing; one
    // with captures would not convert.
    void (*arm)(kxhost::HostFaults& faults);
};

TEST_F(GammaTest, AFrameThatFailsAfterBeginLeavesTheNextFrameRight) {
    const std::vector<LateFault> faults = {
        {"a missing suite", [](kxhost::HostFaults& f) { f.refuseSuite(kAEGPItemSuite, 10); }},
        {"no memory for the read-back", [](kxhost::HostFaults& f) { f.failHandleAllocation(); }},
    };
    host.parameters().set(kGammaValue, 2.0);
    const World input = patternWorld(21, 13, PixelDepth::Eight);
    for (const LateFault& fault : faults) {
        SCOPED_TRACE(fault.name);
        host.faults().clear();
        fault.arm(host.faults());
        const FrameResult failed = session.render(input);
        // Both faults come back as this same code, and both must leave the host's context current
        // and no suite held.
        EXPECT_EQ(failed.render, PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_TRUE(host.glContext().isCurrent());
        EXPECT_EQ(host.unreleasedSuites(), 0);

        // Disarms the fault before the second frame, which runs in the same session and so meets
        // whatever state the failed one left behind.
        host.faults().clear();
        const FrameResult next = session.render(input);
        ASSERT_EQ(next.error(), PF_Err_NONE);
        EXPECT_TRUE(framesNear(input, next.output, gammaReference(2.0), eightBitLayers));
    }
}

} // namespace
