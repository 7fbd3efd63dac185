// KX Bilateral Blur loaded from its .aex by the stand-in host, rendering frames on Mesa's
// software renderer, compared with the weighted average computed here.

#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// Index of the plug-in's one slider; index 0 belongs to the input layer.
constexpr int32_t kBlurScale = 1;

// Each pixel's red, green and blue: the average over the (2 k + 1)^2 neighbourhood,
// k = (size - 1) / 2, of the neighbours' colours (edge pixels repeated beyond the frame)
// weighted by exp(-(i^2 + j^2) / (2 * 10^2)) * exp(-|colour - centre colour|^2 / (2 * 0.1^2));
// the pixel keeps its own alpha, and alpha 0 leaves as all zeros. Sizes are drawn clamped
// to the slider's 0 to 60. Returned as a float world of the expected pixels.
World bilateralReference(const World& input, int blurSize) {
    // Integer division gives neighbouring sizes one radius: 3 and 4 both give 1, 59 and 60 both
    // give 29. Size 0 gives -1 / 2, which truncates to 0, so the loops below visit just the pixel
    // itself.
    const int kSize = (std::clamp(blurSize, 0, 60) - 1) / 2;
    // Float pixels keep fractions of an 8-bit level, leaving rounding to the comparison's
    // tolerance.
    World expected(input.width(), input.height(), PixelDepth::Float);
    for (int y = 0; y < input.height(); ++y) {
        for (int x = 0; x < input.width(); ++x) {
            const Argb centre = input.argb(x, y);
            double sum[3] = {0, 0, 0};
            double weights = 0;
            for (int i = -kSize; i <= kSize; ++i) {
                for (int j = -kSize; j <= kSize; ++j) {
                    const Argb sample = input.argb(std::clamp(x + i, 0, input.width() - 1),
                                                   std::clamp(y + j, 0, input.height() - 1));
                    double distance2 = 0;
                    // Index 0 is alpha and is left out, so a neighbour's transparency does not
                    // change its weight and hidden colour under alpha 0 still counts.
                    for (int c = 1; c < 4; ++c) {
                        distance2 += (sample[c] - centre[c]) * (sample[c] - centre[c]);
                    }
                    // 0.01 is 0.1 squared and 100 is 10 squared. A neighbour 0.1 away in one
                    // channel gets a colour factor of exp(-0.5), about 0.61; one 10 pixels away
                    // gets the same factor for its offset.
                    const double weight = std::exp(-0.5 * distance2 / 0.01) * std::exp(-0.5 * (i * i + j * j) / 100.0);
                    weights += weight;
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += weight * sample[c + 1];
                    }
                }
            }
            // The division is sound because the centre sample has distance 0 in both terms and
            // adds a weight of exactly 1, so weights is at least 1.
            const Argb out{centre[0], static_cast<float>(sum[0] / weights), static_cast<float>(sum[1] / weights),
                           static_cast<float>(sum[2] / weights)};
            expected.setArgb(x, y, centre[0] == 0.0f ? Argb{0, 0, 0, 0} : out);
        }
    }
    return expected;
}

// The reference already holds finished pixels, so the function handed to framesNear passes them
// through unchanged.
Argb same(const Argb& pixel) {
    return pixel;
}

// 0.05 level for the GPU's single-precision sums of up to 59 x 59 weights.
const kxtest::PixelTolerance eightBitLayers = kxtest::eightBitLayersAnd(0.05f);

// Gentle ramps, where neighbours differ by a few levels and the blur mixes strongly, with
// the pattern's cycle of alpha values.
World smoothWorld(int width, int height) {
    const World pattern = patternWorld(width, height, PixelDepth::Eight);
    World world(width, height, PixelDepth::Eight);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // One step in x changes the colours by 3, 2 and 1 levels, a squared distance of 14 /
            // 255^2 and a colour factor near 0.99, so neighbours mix almost fully. At the sizes
            // used here the values stay within 0 to 255 and need no clamping.
            world.setArgb(x, y,
                          Argb{pattern.argb(x, y)[0], (40.0f + 3 * x + 2 * y) / 255, (200.0f - 2 * x + y) / 255,
                               (120.0f + x - 3 * y) / 255});
        }
    }
    return world;
}

// Opaque black on the left half, opaque white on the right.
World edgeWorld(int width, int height) {
    World world(width, height, PixelDepth::Eight);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Across the edge the squared colour distance is 3, so the factor is exp(-150): the
            // two halves practically do not mix and the edge must stay sharp.
            const float v = x < width / 2 ? 0.0f : 1.0f;
            world.setArgb(x, y, Argb{1.0f, v, v, v});
        }
    }
    return world;
}

class BilateralBlurTest : public ::testing::Test {
protected:
    // Must be declared before host, whose initialiser calls into it.
    PluginSession session{KX_BILATERAL_BLUR_PLUGIN};
    kxhost::Host& host = session.host();

    World renderAt(double blurSize, const World& input) {
        host.parameters().set(kBlurScale, blurSize);
        FrameResult result = session.render(input);
        // An EXPECT, since the ASSERT forms return without a value and cannot be used in a
        // function that returns a World.
        EXPECT_EQ(result.error(), PF_Err_NONE);
        // A member of a local is not moved implicitly on return, hence the std::move.
        return std::move(result.output);
    }
};

TEST_F(BilateralBlurTest, NamesItselfAndDeclaresBlurScale) {
    EXPECT_EQ(host.aboutText(), "Bilateral Blur v1.0\rBilateral Blur");
    kxtest::expectPropertyList(host.plugin().properties(), "KX Bilateral Blur", "KX_Bilateral_Blur");

    // The reported count includes the input layer, so it is one more than the size of the list
    // checked below.
    EXPECT_EQ(host.reportedParamCount(), 2);
    const auto params = host.parameters().list();
    ASSERT_EQ(params.size(), 1u);
    const PF_ParamDef& def = params[0].def;
    EXPECT_STREQ(def.name, "Blur Scale");
    EXPECT_EQ(def.param_type, PF_Param_SLIDER);
    EXPECT_EQ(def.uu.id, 1);
    EXPECT_EQ(def.flags, 0);
    EXPECT_EQ(def.ui_flags, 0);
    EXPECT_EQ(def.u.sd.valid_min, 0);
    EXPECT_EQ(def.u.sd.valid_max, 60);
    EXPECT_EQ(def.u.sd.slider_min, 0);
    EXPECT_EQ(def.u.sd.slider_max, 60);
    EXPECT_EQ(def.u.sd.value, 0);
    EXPECT_EQ(def.u.sd.dephault, 0);
}

// One picture to blur: world is a function pointer, so each case draws its input at its own size.
struct BlurCase {
    const char* name;
    int blurSize;
    World (*world)(int width, int height);
    int width;
    int height;
};

// Reduces patternWorld to the two-argument signature that BlurCase::world takes.
World pattern(int width, int height) {
    return patternWorld(width, height, PixelDepth::Eight, 0, width);
}

TEST_F(BilateralBlurTest, AveragesTheNeighbourhoodByOffsetAndColourDistance) {
    // Sizes 30 and 31 lie on either side of a radius step, 14 and 15. At size 60 the radius of 29
    // exceeds the 24 by 12 frame, so every window covers the whole picture and repeats edge pixels
    // on all sides.
    const std::vector<BlurCase> cases = {
        {"0: the pixel itself", 0, pattern, 32, 16},
        {"2: the pixel itself", 2, smoothWorld, 32, 16},
        {"3: 3 by 3", 3, smoothWorld, 32, 16},
        {"3 on strong contrasts", 3, pattern, 32, 16},
        {"9: 9 by 9", 9, smoothWorld, 31, 17},
        {"30: the largest neighbourhood of 30 weights", 30, smoothWorld, 32, 16},
        {"31: beyond 30 weights", 31, smoothWorld, 24, 12},
        {"60: 59 by 59", 60, smoothWorld, 24, 12},
        {"an edge survives", 15, edgeWorld, 32, 16},
    };
    for (const BlurCase& c : cases) {
        SCOPED_TRACE(c.name);
        const World input = c.world(c.width, c.height);
        const World output = renderAt(c.blurSize, input);
        EXPECT_TRUE(framesNear(bilateralReference(input, c.blurSize), output, same, eightBitLayers));
    }
}

TEST_F(BilateralBlurTest, EvenSizesDrawTheOddSizeBelowAndOutOfRangeSizesTheNearestEnd) {
    const World input = smoothWorld(24, 12);
    struct Pair {
        double size;
        double drawnAs;
    };
    // Both frames come from the plug-in, so they are compared exactly, without a tolerance. Sizes
    // 10 and 9 share radius 4; 61 and 200 must act as 60, and -7 as 0.
    for (const Pair& pair : std::vector<Pair>{{4, 3}, {10, 9}, {1, 0}, {200, 60}, {61, 60}, {-7, 0}}) {
        SCOPED_TRACE(::testing::Message() << pair.size << " as " << pair.drawnAs);
        const World expected = renderAt(pair.drawnAs, input);
        EXPECT_TRUE(framesEqual(expected, renderAt(pair.size, input)));
    }
}

TEST_F(BilateralBlurTest, AParameterErrorStillRendersAndIsReturned) {
    // The last value of each row is the size the frame must show: 0 when the check-out fails, but
    // the full 5 when only the check-in fails, as the value has been read by then.
    const std::vector<kxtest::ParameterFault<int>> faults = {
        {"check-out fails: size 0", kBlurScale, true, PF_Err_OUT_OF_MEMORY, 0},
        {"check-in fails after a good check-out", kBlurScale, false, 7, 5},
    };
    const World input = smoothWorld(24, 12);
    const auto render = [&] {
        // Size 5 has radius 2, so a normal frame differs from the size 0 frame expected after a
        // failed check-out.
        host.parameters().set(kBlurScale, 5.0);
        return session.render(input);
    };
    kxtest::expectParameterFaults(host, faults, {render, 1}, [&](const World& output, int size) {
        return framesNear(bilateralReference(input, size), output, same, eightBitLayers);
    });
}

} // namespace
