// KX Gaussian Blur loaded from build/plugins/KXGaussianBlur.aex by the stand-in host,
// rendering real frames on Mesa's software renderer and compared with a separable Gaussian
// blur computed here.

#include "PluginTestSupport.h"

#include "host/PropertyList.h"
#include "tests/support/GlTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kxhost::Argb;
using kxhost::FrameResult;
using kxhost::PixelDepth;
using kxhost::World;
using kxtest::patternWorld;
using kxtest::PluginSession;

constexpr int32_t kBlurScale = 1;

// The kernel radius for a rounded scale: where the density falls to 1/256, rounded down,
// then up to even.
int radiusFor(double sigma) {
    if (sigma < 1) {
        return 0;
    }
    const double reach = std::sqrt(-2.0 * sigma * sigma * std::log(std::sqrt(2.0 * M_PI * sigma * sigma) / 256.0));
    const int radius = static_cast<int>(std::floor(reach));
    return radius + radius % 2;
}

struct Kernel {
    int radius = 0;
    double sigma = 0;
};

Kernel kernelFor(double scale) {
    const double sigma = std::round(scale);
    return {radiusFor(sigma), sigma};
}

// The straight (not premultiplied) channels blurred along y, then along x, with taps
// beyond the border repeating the border pixel; alpha 0 after the blur leaves as zeros.
std::vector<Argb> blurReference(const World& input, const Kernel& kernel) {
    const int width = input.width();
    const int height = input.height();
    std::vector<double> weights(static_cast<std::size_t>(kernel.radius) + 1);
    double total = 0;
    for (int i = 0; i <= kernel.radius; ++i) {
        weights[i] = std::exp(-(i * i) / (2.0 * kernel.sigma * kernel.sigma));
        total += i == 0 ? weights[i] : 2 * weights[i];
    }
    for (double& w : weights) {
        w /= total;
    }
    using Sum = std::array<double, 4>;
    std::vector<Sum> vertical(static_cast<std::size_t>(width) * height, Sum{});
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int i = -kernel.radius; i <= kernel.radius; ++i) {
                const Argb tap = input.argb(x, std::clamp(y + i, 0, height - 1));
                for (int c = 0; c < 4; ++c) {
                    vertical[y * width + x][c] += weights[std::abs(i)] * tap[c];
                }
            }
        }
    }
    std::vector<Argb> out(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Sum sum{};
            for (int i = -kernel.radius; i <= kernel.radius; ++i) {
                const Sum& tap = vertical[y * width + std::clamp(x + i, 0, width - 1)];
                for (int c = 0; c < 4; ++c) {
                    sum[c] += weights[std::abs(i)] * tap[c];
                }
            }
            out[y * width + x] = sum[0] == 0 ? Argb{0, 0, 0, 0}
                                             : Argb{static_cast<float>(sum[0]), static_cast<float>(sum[1]),
                                                    static_cast<float>(sum[2]), static_cast<float>(sum[3])};
        }
    }
    return out;
}

// Levels of 8-bit error, for a pixel of reference alpha `alpha`:
// - the vertical result is stored in an 8-bit layer (half a level in every channel, alpha
//   too, carried through the horizontal weights, which sum to 1);
// - the premultiplied result is stored in an 8-bit layer again: half a level of colour
//   times alpha and half a level of alpha, both magnified by 1/alpha when the output pass
//   divides by alpha;
// - the output itself rounds (half a level);
// - the linear fetches between tap pairs and the six-digit weights in the program text:
//   half a level more.
// So 1.5 + 1/alpha levels; alpha 0 must come out exact.
float blurTolerance(float alpha) {
    return alpha == 0.0f ? 1e-6f : (1.5f + 1.0f / alpha) / 255.0f;
}

// The copy pass: only the premultiplied layer and the output round.
float copyTolerance(float alpha) {
    return alpha == 0.0f ? 1e-6f : (0.5f + 0.5f / alpha + 0.01f) / 255.0f;
}

::testing::AssertionResult matchesReference(const std::vector<Argb>& expected, const World& actual, int width,
                                            float (*tolerance)(float alpha)) {
    static constexpr const char* kChannels[] = {"alpha", "red", "green", "blue"};
    if (actual.width() != width || static_cast<std::size_t>(actual.width()) * actual.height() != expected.size()) {
        return ::testing::AssertionFailure() << "output of " << actual.width() << "x" << actual.height();
    }
    double worstRatio = 0;
    std::ostringstream worst;
    int failing = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < width; ++x) {
            const Argb& want = expected[y * width + x];
            const Argb got = actual.argb(x, y);
            const float allowed = tolerance(want[0]);
            bool pixelFails = false;
            for (int c = 0; c < 4; ++c) {
                const double difference = std::fabs(static_cast<double>(got[c]) - want[c]);
                pixelFails = pixelFails || difference > allowed;
                const double ratio = difference / allowed;
                if (ratio > worstRatio) {
                    worstRatio = ratio;
                    worst.str("");
                    worst << "pixel (" << x << ", " << y << ") " << kChannels[c] << ": expected " << want[c] * 255
                          << ", got " << got[c] * 255 << " levels (allowed " << allowed * 255 << ")";
                }
            }
            failing += pixelFails ? 1 : 0;
        }
    }
    if (failing == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << failing << " pixel(s) out of tolerance; worst " << worst.str();
}

::testing::AssertionResult blurredLike(const World& input, const World& actual, const Kernel& kernel) {
    return matchesReference(blurReference(input, kernel), actual, input.width(),
                            kernel.radius == 0 ? copyTolerance : blurTolerance);
}

World opaquePattern(int width, int height) {
    World world = patternWorld(width, height, PixelDepth::Eight);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            world.pixel8(x, y).alpha = 255;
        }
    }
    return world;
}

class GaussianBlurTest : public ::testing::Test {
protected:
    FrameResult renderAt(double scale, const World& input) {
        host.parameters().set(kBlurScale, scale);
        return session.render(input);
    }

    PluginSession session{KX_GAUSSIAN_BLUR_PLUGIN};
    kxhost::Host& host = session.host();
};

TEST_F(GaussianBlurTest, DeclaresBlurScaleAndNamesItself) {
    EXPECT_EQ(host.aboutText(), "Gaussian Blur v1.0\rGaussian Blur");
    EXPECT_EQ(host.reportedParamCount(), 2);
    const auto params = host.parameters().list();
    ASSERT_EQ(params.size(), 1u);
    const PF_ParamDef& def = params[0].def;
    kxtest::expectFloatSlider(def, {.name = "Blur Scale",
                                    .id = 1,
                                    .validMin = 0.0f,
                                    .validMax = 60.0f,
                                    .sliderMin = 0.0f,
                                    .sliderMax = 60.0f,
                                    .value = 0.0,
                                    .dephault = 0.0f,
                                    .precision = 0});

    const kxhost::PropertyList& list = host.plugin().properties();
    EXPECT_EQ(list.properties().size(), 12u);
    kxtest::expectPropertyList(list, "KX Gaussian Blur", "KX_Gaussian_Blur");
    kxtest::expectGlobalWords(host);
}

struct BlurCase {
    double scale;
    int width;
    int height;
    int rowbytes;  // 0: packed
};

TEST_F(GaussianBlurTest, BlursLikeTheSeparableGaussian) {
    const std::vector<BlurCase> cases = {
        {0.3, 19, 7, 0},          // rounds to 0: the copy pass
        {0.5, 32, 16, 0},         // rounds to 1: radius 4
        {2.5, 33, 17, 33 * 4 + 8},  // rounds to 3; rows longer than the frame
        {7.0, 64, 32, 0},         // one pair fetched in the fragment program
        {12.4, 40, 20, 0},
        {60.0, 64, 32, 0},        // radius 62: every tap beyond the frame repeats its border
        {1.0, 1, 1, 0},
        {5.0, 3, 40, 0},
    };
    for (const BlurCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << ", " << c.width << "x" << c.height);
        const World input = patternWorld(c.width, c.height, PixelDepth::Eight, c.rowbytes, c.width);
        const FrameResult result = renderAt(c.scale, input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_TRUE(blurredLike(input, result.output, kernelFor(c.scale)));
    }
}

TEST_F(GaussianBlurTest, AScaleBelowOneHalfGivesTheInputBack) {
    const World opaque = opaquePattern(32, 16);
    for (const double scale : {0.0, 0.49, -4.0}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        const FrameResult result = renderAt(scale, opaque);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_TRUE(kxtest::framesEqual(opaque, result.output));
    }
    // Translucent pixels pass through the premultiplied 8-bit layer.
    const World translucent = patternWorld(32, 16, PixelDepth::Eight);
    const FrameResult result = renderAt(0.0, translucent);
    ASSERT_EQ(result.error(), PF_Err_NONE);
    EXPECT_TRUE(matchesReference(blurReference(translucent, Kernel{}), result.output, 32, copyTolerance));
}

// A one-pixel white column on opaque black: the vertical pass leaves it, the horizontal
// pass spreads it over the kernel's radius and no further.
World whiteColumn(int width, int height, int column) {
    World world(width, height, PixelDepth::Eight);
    world.fill(Argb{1, 0, 0, 0});
    for (int y = 0; y < height; ++y) {
        world.setArgb(column, y, Argb{1, 1, 1, 1});
    }
    return world;
}

TEST_F(GaussianBlurTest, AFirstScaleOfTwoKeepsTheStartingKernelUntilTheScaleChanges) {
    const World input = whiteColumn(32, 4, 12);
    struct Step {
        double scale;
        Kernel kernel;
        bool reachesFive;  // the column shows five pixels away
    };
    const std::vector<Step> steps = {
        {2.0, {4, 2.0}, false},  // the starting state: radius 4, not the rule's 6
        {3.0, {8, 3.0}, true},
        {1.8, {6, 2.0}, true},   // back to 2 through the rule
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(::testing::Message() << "scale " << step.scale);
        const FrameResult result = renderAt(step.scale, input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_TRUE(blurredLike(input, result.output, step.kernel));
        for (const int x : {7, 17}) {
            const int red = result.output.pixel8(x, 1).red;
            EXPECT_EQ(red > 0, step.reachesFive) << "red " << red << " at x " << x;
        }
        EXPECT_EQ(result.output.pixel8(5, 1).red == 0, step.kernel.radius < 7);
    }
}

TEST_F(GaussianBlurTest, EveryScaleKeepsAUniformFrameUniform) {
    // Checks that every program the slider can ask for builds and that its weights sum to 1.
    World input(6, 3, PixelDepth::Eight);
    input.fill(Argb{200.0f / 255, 90.0f / 255, 1.0f, 10.0f / 255});
    for (int scale = 1; scale <= 60; ++scale) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        const FrameResult result = renderAt(scale, input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_TRUE(blurredLike(input, result.output, kernelFor(scale)));
    }
}

TEST_F(GaussianBlurTest, AScaleBeyondTheValidRangeCopiesInsteadOfFailing) {
    // Above about 102 even the centre density is below the kernel's 1/256 cutoff.
    const World input = opaquePattern(16, 8);
    for (const double scale : {200.0, 1e12, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(::testing::Message() << "scale " << scale);
        const FrameResult result = renderAt(scale, input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_TRUE(kxtest::framesEqual(input, result.output));
    }
}

TEST_F(GaussianBlurTest, AParameterErrorStillRendersAndIsReturned) {
    const std::vector<kxtest::ParameterFault<double>> faults = {
        {"check-out fails: the cleared record gives scale 0, the copy pass", kBlurScale, true, PF_Err_OUT_OF_MEMORY,
         0.0},
        {"check-in fails after a good check-out", kBlurScale, false, 7, 3.0},
    };
    const World input = patternWorld(24, 12, PixelDepth::Eight);
    const auto render = [&] { return renderAt(3.0, input); };
    kxtest::expectParameterFaults(host, faults, {render, 1}, [&](const World& output, double scale) {
        return blurredLike(input, output, kernelFor(scale));
    });
}

struct ProgramStep {
    double scale;
    long programsMade;
    long layersMade;  // the frame's own, plus the vertical pass's for a non-zero radius
};

TEST_F(GaussianBlurTest, RemakesTheProgramOnlyWhenTheRoundedScaleChanges) {
    if (!kxtest::kPluginGlCallsVisible) {
        GTEST_SKIP() << kxtest::kPluginGlCallsHidden;
    }
    const World input = patternWorld(20, 10, PixelDepth::Eight);
    ASSERT_EQ(renderAt(3.2, input).error(), PF_Err_NONE);

    const std::vector<ProgramStep> steps = {
        {3.4, 0, 2}, {3.5, 1, 2}, {4.4, 0, 2}, {0.2, 1, 1}, {0.0, 0, 1}, {1.0, 1, 2},
    };
    kxtest::GlCallLog glCalls;
    for (const ProgramStep& step : steps) {
        SCOPED_TRACE(::testing::Message() << "scale " << step.scale);
        glCalls.clear();
        const FrameResult result = renderAt(step.scale, input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_EQ(glCalls.count("glLinkProgram"), step.programsMade);
        EXPECT_EQ(glCalls.count("glDeleteProgram"), step.programsMade);  // the previous one
        EXPECT_EQ(glCalls.count("glGenRenderbuffers"), step.layersMade);
        EXPECT_EQ(glCalls.count("glDeleteRenderbuffers"), step.layersMade);
        EXPECT_EQ(glCalls.count("glGenTextures"), glCalls.count("glDeleteTextures"));
        EXPECT_EQ(glCalls.count("glGenVertexArrays"), 0);
        EXPECT_EQ(glCalls.count("glGenBuffers"), 0);
        EXPECT_TRUE(blurredLike(input, result.output, kernelFor(step.scale)));
    }
}

TEST_F(GaussianBlurTest, FramesOnThreeThreadsMatchOneThread) {
    host.parameters().set(kBlurScale, 8.0);
    const std::vector<World> inputs = {
        patternWorld(37, 23, PixelDepth::Eight, 0, 1),
        patternWorld(16, 30, PixelDepth::Eight, 16 * 4 + 8, 2),
        patternWorld(50, 20, PixelDepth::Eight, 0, 3),
    };
    std::vector<World> singleThread;
    for (const World& input : inputs) {
        FrameResult result = session.render(input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        ASSERT_TRUE(blurredLike(input, result.output, kernelFor(8.0)));
        singleThread.push_back(std::move(result.output));
    }
    kxtest::expectThreadedFramesMatch(host, inputs, singleThread, 3, 3);
}

} // namespace
