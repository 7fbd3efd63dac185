// KX Vignette loaded from its .aex by the stand-in host, rendering frames on Mesa's
// software renderer, compared with the formula computed here per pixel position.

#include "PluginTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace {

using kxhost::Argb;
using kxhost::FrameResult;
using kxhost::ParamPoint;
using kxhost::PixelDepth;
using kxhost::World;
using kxtest::framesNear;
using kxtest::patternWorld;
using kxtest::PluginSession;

constexpr int32_t kCenter = 1;
constexpr int32_t kColor = 2;
constexpr int32_t kStart = 3;
constexpr int32_t kEnd = 4;

struct Vignette {
    double centerX;  // texture coordinates, 0..1 across the frame
    double centerY;
    PF_Pixel8 color;
    int start;  // slider percent
    int end;
};

double smoothstep(double edge0, double edge1, double x) {
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

// Every pixel mixed toward (1, colour) in the host's channel order by smoothstep(start,
// end, distance of the pixel's centre from the vignette centre, in texture coordinates).
// An end at or below the start is a hard edge at the start. Alpha 0 leaves as all zeros.
// Returned as a float world of the expected pixels.
World vignetteReference(const World& input, const Vignette& v) {
    World expected(input.width(), input.height(), PixelDepth::Float);
    const double start = v.start / 100.0;
    const double end = v.end / 100.0;
    const double colour[4] = {1.0, v.color.red / 255.0, v.color.green / 255.0, v.color.blue / 255.0};
    for (int y = 0; y < input.height(); ++y) {
        for (int x = 0; x < input.width(); ++x) {
            const double d = std::hypot((x + 0.5) / input.width() - v.centerX, (y + 0.5) / input.height() - v.centerY);
            const double percent = end > start ? smoothstep(start, end, d) : (d >= start ? 1.0 : 0.0);
            const Argb in = input.argb(x, y);
            Argb out;
            for (int c = 0; c < 4; ++c) {
                out[c] = static_cast<float>(in[c] + (colour[c] - in[c]) * percent);
            }
            expected.setArgb(x, y, out[0] == 0.0f ? Argb{0, 0, 0, 0} : out);
        }
    }
    return expected;
}

Argb same(const Argb& pixel) {
    return pixel;
}

// The 8-bit premultiplied layer rounds colour and the blended alpha by half a level each;
// the output pass divides the one by the other, which magnifies both by 1/alpha; the output
// rounds by half a level. 0.05 level for the GPU's single-precision distances near the
// smoothstep's steepest part. Alpha 0 must come out exact.
float eightBitLayers(float alpha) {
    return alpha == 0.0f ? 1e-6f : (0.5f + 1.0f / alpha + 0.05f) / 255.0f;
}

class VignetteTest : public ::testing::Test {
protected:
    PluginSession session{KX_VIGNETTE_PLUGIN};
    kxhost::Host& host = session.host();

    // Sets the four parameters; the centre from texture coordinates to the host's pixels.
    void set(const Vignette& v, int width, int height) {
        host.parameters().set(kCenter, ParamPoint{v.centerX * width, v.centerY * height});
        host.parameters().set(kColor, v.color);
        host.parameters().set(kStart, static_cast<double>(v.start));
        host.parameters().set(kEnd, static_cast<double>(v.end));
    }
};

TEST_F(VignetteTest, NamesItselfAndDeclaresCentreColourStartAndEnd) {
    EXPECT_EQ(host.aboutText(), "Vignette v1.0\rVignette");
    kxtest::expectPropertyList(host.plugin().properties(), "KX Vignette", "KX_Vignette");
    kxtest::expectGlobalWords(host);

    EXPECT_EQ(host.reportedParamCount(), 5);
    const auto params = host.parameters().list();
    ASSERT_EQ(params.size(), 4u);
    const char* names[] = {"Center", "Color", "Start", "End"};
    const PF_ParamType kinds[] = {PF_Param_POINT, PF_Param_COLOR, PF_Param_SLIDER, PF_Param_SLIDER};
    for (std::size_t i = 0; i < params.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(params[i].def.name, names[i]);
        EXPECT_EQ(params[i].def.param_type, kinds[i]);
        EXPECT_EQ(params[i].def.uu.id, static_cast<int32_t>(i + 1));
        EXPECT_EQ(params[i].def.flags, 0);
        EXPECT_EQ(params[i].def.ui_flags, 0);
    }
    const PF_PointDef& center = params[0].def.u.td;
    for (const PF_Fixed coordinate : {center.x_value, center.y_value, center.x_dephault, center.y_dephault}) {
        EXPECT_EQ(coordinate, 0x320000);
    }
    EXPECT_EQ(center.restrict_bounds, 1);
    const PF_ColorDef& color = params[1].def.u.cd;
    for (const PF_Pixel8& pixel : {color.value, color.dephault}) {
        EXPECT_EQ((std::vector<int>{pixel.alpha, pixel.red, pixel.green, pixel.blue}),
                  (std::vector<int>{255, 0, 0, 0}));
    }
    for (const auto& [index, value] : std::vector<std::pair<int, int>>{{2, 30}, {3, 75}}) {
        const PF_SliderDef& slider = params[index].def.u.sd;
        EXPECT_EQ(slider.valid_min, 0);
        EXPECT_EQ(slider.valid_max, 100);
        EXPECT_EQ(slider.slider_min, 0);
        EXPECT_EQ(slider.slider_max, 100);
        EXPECT_EQ(slider.value, value);
        EXPECT_EQ(slider.dephault, value);
        EXPECT_STREQ(slider.value_str, "");
        EXPECT_STREQ(slider.value_desc, "");
    }
}

TEST_F(VignetteTest, TheDefaultsBlendToBlackFromThirtyToSeventyFivePercentOfTheFrame) {
    // Not square: the vignette is an ellipse stretched with the frame.
    const World input = patternWorld(32, 16, PixelDepth::Eight);
    const FrameResult result = session.render(input);
    ASSERT_EQ(result.error(), PF_Err_NONE);
    const World expected = vignetteReference(input, Vignette{0.5, 0.5, PF_Pixel8{255, 0, 0, 0}, 30, 75});
    EXPECT_TRUE(framesNear(expected, result.output, same, eightBitLayers));
}

struct VignetteCase {
    const char* name;
    Vignette vignette;
    int width;
    int height;
};

TEST_F(VignetteTest, BlendsTowardTheColourWithDistanceFromTheCentre) {
    const std::vector<VignetteCase> cases = {
        {"off centre, coloured", {0.25, 0.6, PF_Pixel8{255, 200, 40, 90}, 10, 60}, 32, 16},
        {"centre at the top-left pixel position", {0.0, 0.0, PF_Pixel8{255, 0, 255, 0}, 0, 100}, 24, 12},
        {"centre at the bottom-right corner", {1.0, 1.0, PF_Pixel8{255, 255, 255, 255}, 20, 100}, 16, 32},
        {"the colour's alpha has no effect", {0.5, 0.5, PF_Pixel8{0, 10, 120, 250}, 5, 45}, 20, 20},
        {"a narrow blend", {0.4, 0.5, PF_Pixel8{255, 255, 0, 0}, 30, 33}, 64, 8},
    };
    for (const VignetteCase& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.vignette, c.width, c.height);
        const World input = patternWorld(c.width, c.height, PixelDepth::Eight, 0, c.width);
        const FrameResult result = session.render(input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_TRUE(framesNear(vignetteReference(input, c.vignette), result.output, same, eightBitLayers));
    }
}

TEST_F(VignetteTest, BeyondTheEndEveryPixelIsExactlyTheOpaqueColourAndInsideTheStartUnchanged) {
    // "End" 100 reaches one frame width and one frame height from the centre.
    const World input = patternWorld(32, 16, PixelDepth::Eight);
    struct Region {
        const char* name;
        Vignette vignette;
        bool beyondEnd;
    };
    const std::vector<Region> regions = {
        {"centre far outside, end 1", {3.0, -2.0, PF_Pixel8{0, 12, 34, 56}, 0, 1}, true},
        {"start 100 around the centre", {0.5, 0.5, PF_Pixel8{255, 12, 34, 56}, 100, 100}, false},
    };
    for (const Region& region : regions) {
        SCOPED_TRACE(region.name);
        set(region.vignette, input.width(), input.height());
        const FrameResult result = session.render(input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        if (region.beyondEnd) {
            World colour(input.width(), input.height(), PixelDepth::Eight);
            colour.fill(Argb{1.0f, 12.0f / 255, 34.0f / 255, 56.0f / 255});
            EXPECT_TRUE(kxtest::framesEqual(colour, result.output));
        } else {
            EXPECT_TRUE(framesNear(input, result.output, [](const Argb& in) { return in[0] == 0.0f ? Argb{} : in; },
                                   eightBitLayers));
        }
    }
}

TEST_F(VignetteTest, AnEndAtOrInsideTheStartGivesAHardEdgeAtTheStart) {
    // Radii chosen so that no pixel centre lies within a level of the edge.
    const std::vector<VignetteCase> cases = {
        {"end equal to start", {0.5, 0.5, PF_Pixel8{255, 250, 20, 100}, 37, 37}, 32, 16},
        {"end inside start", {0.3, 0.5, PF_Pixel8{255, 0, 0, 255}, 41, 12}, 32, 16},
        {"both 0: every pixel takes the colour", {0.5, 0.5, PF_Pixel8{255, 90, 90, 90}, 0, 0}, 32, 16},
    };
    for (const VignetteCase& c : cases) {
        SCOPED_TRACE(c.name);
        set(c.vignette, c.width, c.height);
        const World input = patternWorld(c.width, c.height, PixelDepth::Eight, 0, 3);
        const FrameResult result = session.render(input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_TRUE(framesNear(vignetteReference(input, c.vignette), result.output, same, eightBitLayers));
    }
}

TEST_F(VignetteTest, AParameterErrorStillRendersAndIsReturned) {
    // Read in the order Start, End, Color, Center; a cleared record reads as 0: start and
    // end 0, black, the centre at (0, 0).
    const Vignette chosen{0.6, 0.4, PF_Pixel8{255, 40, 200, 120}, 15, 55};
    const std::vector<kxtest::ParameterFault<Vignette>> faults = {
        {"Start fails: nothing is read", kStart, true, PF_Err_OUT_OF_MEMORY, {0, 0, PF_Pixel8{255, 0, 0, 0}, 0, 0}, 0},
        {"Color fails: Start and End read", kColor, true, 7, {0, 0, PF_Pixel8{255, 0, 0, 0}, 15, 55}, 2},
        {"Center's check-in fails after good check-outs", kCenter, false, 9, chosen, 4},
    };
    const World input = patternWorld(24, 12, PixelDepth::Eight);
    const auto render = [&] {
        set(chosen, input.width(), input.height());
        return session.render(input);
    };
    kxtest::expectParameterFaults(host, faults, {render, 4}, [&](const World& output, const Vignette& drawn) {
        return framesNear(vignetteReference(input, drawn), output, same, eightBitLayers);
    });
}

} // namespace
