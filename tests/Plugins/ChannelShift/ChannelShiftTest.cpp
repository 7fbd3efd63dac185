// KX Channel Shift loaded from build/plugins/KXChannelShift.aex by the stand-in host,
// rendering real frames on Mesa's software renderer and compared with the effect's formula
// computed here: each colour channel of the output pixel at p is sampled, bilinearly and
// wrapped into the frame, at centre + offset + (p - centre) / scale, where the offset is
// the distance times the channel's direction factor along the angle; then pushed toward
// white or black by its lightness. Alpha is the pixel's own.

#include "PluginTestSupport.h"

#include <glbinding/callbacks.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace {

using kxhost::Argb;
using kxhost::FrameResult;
using kxhost::PixelDepth;
using kxhost::World;
using kxtest::framesNearAt;
using kxtest::patternWorld;
using kxtest::PluginSession;

constexpr int32_t kChannelOrder = 1;
constexpr int32_t kShiftAngle = 2;
constexpr int32_t kShiftDistance = 3;
constexpr std::array<int32_t, 3> kScaleIds = {5, 6, 7};
constexpr std::array<int32_t, 3> kLightnessIds = {10, 11, 12};

// What the user sets, in the host's units.
struct Settings {
    int choice = 1;  // popup item, 1 = "RGB"; 0 is what a cleared record reads
    double angle = 0;     // degrees
    double distance = 0;  // pixels
    std::array<double, 3> scale = {100, 100, 100};  // percent, red, green, blue
    std::array<double, 3> lightness = {0, 0, 0};    // percent toward white (+) or black (-)
};

void apply(kxhost::Host& host, const Settings& s) {
    host.parameters().set(kChannelOrder, static_cast<double>(s.choice));
    host.parameters().set(kShiftAngle, s.angle);
    host.parameters().set(kShiftDistance, s.distance);
    for (int k = 0; k < 3; ++k) {
        host.parameters().set(kScaleIds[k], s.scale[k]);
        host.parameters().set(kLightnessIds[k], s.lightness[k]);
    }
}

// Direction factors of red, green and blue by popup item; the item names the channels in
// the order of their factors -1, 0, +1. Any other value moves all three the same way.
std::array<int, 3> directionFactors(int choice) {
    static constexpr std::array<std::array<int, 3>, 6> kFactors = {{
        {-1, 0, 1},  // RGB
        {-1, 1, 0},  // RBG
        {0, -1, 1},  // GRB
        {1, -1, 0},  // GBR
        {0, 1, -1},  // BRG
        {1, 0, -1},  // BGR
    }};
    if (choice < 1 || choice > 6) {
        return {1, 1, 1};
    }
    return kFactors[static_cast<std::size_t>(choice - 1)];
}

// GL_LINEAR sampling with clamp-to-edge, after the shader's wrap of (u, v) into 0..1.
float sampleBilinear(const World& world, int channel, double u, double v) {
    u -= std::floor(u);
    v -= std::floor(v);
    const double tx = u * world.width() - 0.5;
    const double ty = v * world.height() - 0.5;
    const int x0 = static_cast<int>(std::floor(tx));
    const int y0 = static_cast<int>(std::floor(ty));
    const double fx = tx - x0;
    const double fy = ty - y0;
    const auto at = [&](int x, int y) {
        return static_cast<double>(
            world.argb(std::clamp(x, 0, world.width() - 1), std::clamp(y, 0, world.height() - 1))[channel]);
    };
    const double top = at(x0, y0) * (1 - fx) + at(x0 + 1, y0) * fx;
    const double bottom = at(x0, y0 + 1) * (1 - fx) + at(x0 + 1, y0 + 1) * fx;
    return static_cast<float>(top * (1 - fy) + bottom * fy);
}

kxtest::PositionReference channelShiftReference(const World& input, const Settings& s) {
    return [&input, s](int x, int y) {
        const float alpha = input.argb(x, y)[0];
        if (alpha == 0.0f) {
            return Argb{0, 0, 0, 0};
        }
        const std::array<int, 3> factors = directionFactors(s.choice);
        const double theta = s.angle * std::numbers::pi / 180;
        const double cx = input.width() * 0.5;
        const double cy = input.height() * 0.5;
        Argb out{alpha, 0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            const double inverse = s.scale[k] == 0 ? 0 : 100 / s.scale[k];
            const double offset = s.distance * factors[k];
            const double px = cx + offset * std::cos(theta) + inverse * (x + 0.5 - cx);
            const double py = cy + offset * std::sin(theta) + inverse * (y + 0.5 - cy);
            const double value = sampleBilinear(input, k + 1, px / input.width(), py / input.height());
            const double o = s.lightness[k] / 100;
            out[k + 1] = static_cast<float>(o >= 0 ? value + (1 - value) * o : value * (1 + o));
        }
        return out;
    };
}

// 0.01 level of slack for the shader's float arithmetic. Samples between texels need
// nothing more: the float texture is filtered with float weights.
const kxtest::PixelTolerance eightBitLayers = kxtest::eightBitLayersAnd(0.01f);

class ChannelShiftTest : public ::testing::Test {
protected:
    PluginSession session{KX_CHANNEL_SHIFT_PLUGIN};
    kxhost::Host& host = session.host();
};

// ---- What the host sees ----

TEST_F(ChannelShiftTest, NamesItselfAndMatchesItsPropertyList) {
    EXPECT_EQ(host.aboutText(), "Channel Shift v1.0\rChannel Shift");
    kxtest::expectGlobalWords(host);

    const kxhost::PropertyList& list = host.plugin().properties();
    kxtest::expectPropertyList(list, "KX Channel Shift", "KX_Channel_Shift");
    ASSERT_EQ(list.properties().size(), 12u);
    // Header, twelve property headers and the padded data: names of 16 characters take 20.
    std::size_t bytes = 10;
    for (const kxhost::Property& property : list.properties()) {
        bytes += 16 + (property.data.size() + 3) / 4 * 4;
    }
    EXPECT_EQ(bytes, 298u);
}

TEST_F(ChannelShiftTest, DeclaresItsThirteenParametersInOrder) {
    EXPECT_EQ(host.reportedParamCount(), 14);
    const auto params = host.parameters().list();
    ASSERT_EQ(params.size(), 13u);
    for (std::size_t i = 0; i < params.size(); ++i) {
        EXPECT_EQ(params[i].index, static_cast<int>(i) + 1);
        EXPECT_EQ(params[i].def.uu.id, static_cast<int32_t>(i) + 1);
    }

    const PF_ParamDef& order = params[0].def;
    EXPECT_STREQ(order.name, "Channel Order");
    EXPECT_EQ(order.param_type, PF_Param_POPUP);
    EXPECT_EQ(order.flags, 0x46);
    EXPECT_EQ(order.u.pd.num_choices, 6);
    EXPECT_EQ(order.u.pd.value, 1);
    EXPECT_EQ(order.u.pd.dephault, 1);
    EXPECT_EQ(params[0].popupItems, "RGB|RBG|GRB|GBR|BRG|BGR");

    const PF_ParamDef& angle = params[1].def;
    EXPECT_STREQ(angle.name, "Shift Angle");
    EXPECT_EQ(angle.param_type, PF_Param_ANGLE);
    EXPECT_EQ(angle.flags, 0);
    EXPECT_EQ(angle.u.ad.value, 0);
    EXPECT_EQ(angle.u.ad.dephault, 0);

    const std::vector<kxtest::FloatSliderExpect> sliders = {
        {"Shift Distance", 3, -1000, 1000, -1000, 1000, 0, 0, 2},
        {"R Channel", 5, 0, 200, 0, 200, 100, 100, 2},
        {"G Channel", 6, 0, 200, 0, 200, 100, 100, 2},
        {"B Channel", 7, 0, 200, 0, 200, 100, 100, 2},
        {"R Channel", 10, -100, 100, -100, 100, 0, 0, 2},
        {"G Channel", 11, -100, 100, -100, 100, 0, 0, 2},
        {"B Channel", 12, -100, 100, -100, 100, 0, 0, 2},
    };
    for (const kxtest::FloatSliderExpect& expected : sliders) {
        SCOPED_TRACE(::testing::Message() << "id " << expected.id);
        kxtest::expectFloatSlider(params[static_cast<std::size_t>(expected.id - 1)].def, expected);
    }

    const std::vector<std::pair<int32_t, const char*>> groups = {{4, "Channel Scale"}, {9, "Channel Lightness"}};
    for (const auto& [start, name] : groups) {
        SCOPED_TRACE(name);
        const PF_ParamDef& open = params[static_cast<std::size_t>(start - 1)].def;
        const PF_ParamDef& close = params[static_cast<std::size_t>(start + 3)].def;
        EXPECT_EQ(open.param_type, PF_Param_GROUP_START);
        EXPECT_STREQ(open.name, name);
        EXPECT_EQ(close.param_type, PF_Param_GROUP_END);
        EXPECT_STREQ(close.name, "");
    }
    // The two "R Channel" sliders are told apart by their groups.
    EXPECT_EQ(host.parameters().resolve("Channel Scale/R Channel"), 5);
    EXPECT_EQ(host.parameters().resolve("Channel Lightness/R Channel"), 10);
}

TEST_F(ChannelShiftTest, InstallsNoGlErrorReport) {
    const World input = patternWorld(8, 4, PixelDepth::Eight);
    ASSERT_EQ(session.render(input).error(), PF_Err_NONE);
    EXPECT_FALSE(static_cast<bool>(glbinding::afterCallback()));
}

// ---- Rendering ----

struct RenderCase {
    const char* name;
    Settings settings;
    int width;
    int height;
};

TEST_F(ChannelShiftTest, ShiftsScalesAndLightensEachChannelAsTheFormulaSays) {
    // Sizes change from case to case: every frame must use its own centre and size.
    const std::vector<RenderCase> cases = {
        {"defaults give the input back", {}, 32, 16},
        {"RGB 10 px: red from the left, blue from the right, wrapped", {1, 0, 10}, 32, 16},
        {"a negative distance reverses the directions", {1, 0, -10}, 24, 16},
        {"90 degrees shifts along the rows", {1, 90, 5}, 32, 16},
        {"180 degrees", {1, 180, 4}, 20, 12},
        {"360 degrees is 0 degrees", {1, 360, 10}, 32, 16},
        {"a distance of many frames wraps again and again", {1, 0, 1000}, 32, 16},
        {"RBG", {2, 0, 3}, 16, 8},
        {"GRB", {3, 0, 3}, 16, 8},
        {"GBR", {4, 0, 3}, 16, 8},
        {"BRG", {5, 0, 3}, 16, 8},
        {"BGR", {6, 0, -3}, 16, 8},
        {"scale 0 makes red one value", {1, 0, 3, {0, 100, 100}}, 32, 16},
        {"scale 200 magnifies about the shifted centre", {1, 0, 4, {200, 200, 200}}, 32, 16},
        {"scale 50 shrinks and tiles", {4, 90, 2, {50, 50, 50}}, 32, 16},
        {"mixed scales on an odd size", {1, 0, 2, {200, 100, 50}}, 15, 9},
        {"lightness 100, -100 and 50", {1, 0, 0, {100, 100, 100}, {100, -100, 50}}, 32, 16},
        {"lightness -50, 25 and -100 with a shift", {3, 0, 5, {100, 100, 100}, {-50, 25, -100}}, 32, 16},
        {"30 degrees, fractional distance", {1, 30, 7.3, {80, 125, 100}, {10, 0, -20}}, 32, 16},
        {"-45 degrees", {6, -45, 6, {100, 150, 100}}, 24, 24},
        // Half a degree over 600 px moves 5 rows: an angle cut to whole degrees would not.
        {"a fractional angle keeps its fraction", {1, 0.5, 600}, 32, 16},
    };
    for (const RenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        apply(host, c.settings);
        const World input = patternWorld(c.width, c.height, PixelDepth::Eight, 0, c.width);
        const FrameResult result = session.render(input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_TRUE(framesNearAt(input, result.output, channelShiftReference(input, c.settings), eightBitLayers));
    }
}

struct LineCase {
    const char* name;
    Settings settings;
    bool row;       // a white row at index 3, else a white column at index 5
    int redAt;      // where each channel's line lands
    int greenAt;
    int blueAt;
};

TEST_F(ChannelShiftTest, MovesLinesTheWayTheUserSeesThem) {
    // 32x16, opaque black with one white line; the output lines are exact.
    const std::vector<LineCase> cases = {
        {"RGB 10 px: red right, blue left and around", {1, 0, 10}, false, 15, 5, 27},
        {"RGB 10 px at 90 degrees: red down, blue up and around", {1, 90, 10}, true, 13, 3, 9},
        {"GBR 4 px: red left, green right", {4, 0, 4}, false, 1, 9, 5},
        {"BGR -4 px: red right, blue left", {6, 0, -4}, false, 9, 5, 1},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        World input(32, 16, PixelDepth::Eight);
        for (int y = 0; y < input.height(); ++y) {
            for (int x = 0; x < input.width(); ++x) {
                const float line = (c.row ? y == 3 : x == 5) ? 1.0f : 0.0f;
                input.setArgb(x, y, Argb{1, line, line, line});
            }
        }
        apply(host, c.settings);
        const FrameResult result = session.render(input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        const auto expected = [&c](int x, int y) {
            const int at = c.row ? y : x;
            return Argb{1, at == c.redAt ? 1.0f : 0.0f, at == c.greenAt ? 1.0f : 0.0f, at == c.blueAt ? 1.0f : 0.0f};
        };
        EXPECT_TRUE(framesNearAt(input, result.output, expected, [](float) { return 0.5f / 255; }));
    }
}

TEST_F(ChannelShiftTest, ShiftedColourKeepsTheAlphaOfThePixelItLandsOn) {
    // Left half transparent red, right half opaque blue-green; red shifted 8 px right
    // carries the hidden red into the opaque pixels, and none of the opaque colour shows
    // in the transparent ones.
    World input(32, 8, PixelDepth::Eight);
    for (int y = 0; y < input.height(); ++y) {
        for (int x = 0; x < input.width(); ++x) {
            input.setArgb(x, y, x < 16 ? Argb{0, 1, 0, 0} : Argb{1, 0, 0.5f, 1});
        }
    }
    const Settings settings{1, 0, 8};
    apply(host, settings);
    const FrameResult result = session.render(input);
    ASSERT_EQ(result.error(), PF_Err_NONE);
    EXPECT_TRUE(framesNearAt(input, result.output, channelShiftReference(input, settings), eightBitLayers));
    const PF_Pixel8 landed = result.output.pixel8(16, 0);  // red from column 8, blue from 24
    EXPECT_EQ((std::vector<int>{landed.alpha, landed.red, landed.green, landed.blue}),
              (std::vector<int>{255, 255, 128, 255}));
    const PF_Pixel8 hidden = result.output.pixel8(4, 0);
    EXPECT_EQ((std::vector<int>{hidden.alpha, hidden.red, hidden.green, hidden.blue}), (std::vector<int>{0, 0, 0, 0}));
}

// ---- Parameter errors ----

TEST_F(ChannelShiftTest, AParameterErrorSkipsTheLaterCheckoutsStillRendersAndIsReturned) {
    const Settings set{3, 0, 6, {150, 75, 120}, {50, -50, 20}};
    // Steps run: angle, distance, lightness R G B, scale R G B, order. A skipped step reads
    // a cleared record: 0 for every number, order code -1 (all channels move alike).
    const std::vector<kxtest::ParameterFault<Settings>> faults = {
        {"Shift Angle's check-out fails: every pixel gets the centre's colour", kShiftAngle, true,
         PF_Err_OUT_OF_MEMORY, {0, 0, 0, {0, 0, 0}, {0, 0, 0}}, 0},
        {"scale R's check-out fails: scales 0, one shifted colour", kScaleIds[0], true, 7,
         {0, 0, 6, {0, 0, 0}, {50, -50, 20}}, 5},
        {"Channel Order's check-in fails after every check-out", kChannelOrder, false, 9, set, 9},
    };
    const World input = patternWorld(32, 16, PixelDepth::Eight);
    const auto render = [&] {
        apply(host, set);
        return session.render(input);
    };
    kxtest::expectParameterFaults(host, faults, {render, 9}, [&](const World& output, const Settings& drawn) {
        return framesNearAt(input, output, channelShiftReference(input, drawn), eightBitLayers);
    });
}

TEST_F(ChannelShiftTest, HoldsNoSuiteOfItsOwnDuringAFrame) {
    const World input = patternWorld(12, 9, PixelDepth::Eight);
    ASSERT_EQ(session.render(input).error(), PF_Err_NONE);
    for (const auto& [name, version] : std::vector<std::pair<const char*, int32_t>>{
             {kAEGPPFInterfaceSuite, 1}, {kAEGPLayerSuite, 11}, {kAEGPItemSuite, 10}, {kPFWorldSuite, 2}}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(host.suiteCount(name, version).acquired, 0);
    }
    // The read-back's own.
    EXPECT_EQ(host.suiteCount(kPFHandleSuite, 2).acquired, 1);
    EXPECT_EQ(host.suiteCount(kPFHandleSuite, 2).released, 1);
}

} // namespace
