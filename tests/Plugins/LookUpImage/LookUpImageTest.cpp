// KX Look Up Image loaded from build/plugins/KXLookUpImage.aex by the stand-in host,
// grading real frames on Mesa's software renderer through table layers, compared with the
// table look-up computed here (tile choice, bilinear sampling, blend of two blue levels).

#include "PluginTestSupport.h"

#include "Plugins/LookUpImage/LookUpImageShaders.h"
#ifndef _WIN32
#include "host/ImageConversion.h"
#include "host/PngImage.h"
#endif
#include "tests/support/GlTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using kxhost::Argb;
using kxhost::FrameResult;
using kxhost::PixelDepth;
using kxhost::World;
using kxtest::eightBitLayersAnd;
using kxtest::framesNear;
using kxtest::patternWorld;
using kxtest::PluginSession;

constexpr int32_t kLookUpType = 1;
constexpr int32_t kLookUpLayer = 2;
constexpr int32_t kIntensity = 3;

struct Layout {
    int tiles;      // per side
    double side;    // pixels of the image the layout is made for
};
constexpr Layout kLayout8x8{8, 512.0};
constexpr Layout kLayout4x4{4, 64.0};

Layout layoutOf(int lookUpType) {
    return lookUpType == 2 ? kLayout4x4 : kLayout8x8;
}

#ifndef _WIN32
World sampleTable(const std::string& file) {
    return kxhost::worldFromImage(kxhost::PngImage::read(std::string(KX_SAMPLES_DIR) + "/" + file),
                                  PixelDepth::Eight);
}
#endif

// A table that is not the identity: red inverted, green shifted by the tile's column, blue
// a curve over the tile number, alpha translucent (the table's alpha is never used).
World gradedTable(int tiles, int side) {
    const int levels = tiles * tiles;
    World table(tiles * side, tiles * side, PixelDepth::Eight);
    for (int y = 0; y < table.height(); ++y) {
        for (int x = 0; x < table.width(); ++x) {
            const int n = (y / side) * tiles + x / side;
            const double i = (x % side) / static_cast<double>(side - 1);
            const double j = (y % side) / static_cast<double>(side - 1);
            const double level = n / static_cast<double>(levels - 1);
            table.setArgb(x, y,
                          Argb{128.0f / 255, static_cast<float>(1.0 - i),
                               static_cast<float>(0.5 * j + 0.5 * (n % tiles) / (tiles - 1.0)),
                               static_cast<float>(level * level)});
        }
    }
    return table;
}

// Every texel of tile n holds red = its column, green = its row, over tiles - 1.
World solidTileTable(int tiles, int side) {
    World table(tiles * side, tiles * side, PixelDepth::Eight);
    for (int y = 0; y < table.height(); ++y) {
        for (int x = 0; x < table.width(); ++x) {
            table.setArgb(x, y,
                          Argb{1.0f, static_cast<float>((x / side) / (tiles - 1.0)),
                               static_cast<float>((y / side) / (tiles - 1.0)), 0.0f});
        }
    }
    return table;
}

// GL_LINEAR with edge clamping on an RGBA texture made from the table's ARGB bytes.
Argb sampleBilinear(const World& table, double s, double t) {
    const double x = s * table.width() - 0.5;
    const double y = t * table.height() - 0.5;
    const double x0 = std::floor(x);
    const double y0 = std::floor(y);
    const double fx = x - x0;
    const double fy = y - y0;
    const auto texel = [&table](double tx, double ty) {
        const int cx = std::clamp(static_cast<int>(tx), 0, table.width() - 1);
        const int cy = std::clamp(static_cast<int>(ty), 0, table.height() - 1);
        return table.argb(cx, cy);
    };
    const Argb a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
    Argb out{};
    for (int k = 0; k < 4; ++k) {
        out[k] = static_cast<float>((a[k] * (1 - fx) + b[k] * fx) * (1 - fy) + (c[k] * (1 - fx) + d[k] * fx) * fy);
    }
    return out;
}

// The table program: blue picks two tiles (column n mod N, row n div N), red and green
// run inside each from the centre of the first texel to the centre of the last of an
// image of the layout's size, the two samples are blended by the fraction of the blue
// level, and the result is mixed with the pixel by the intensity; alpha is kept.
kxtest::PixelReference tableReference(const World& table, int lookUpType, double intensityPercent) {
    const Layout layout = layoutOf(lookUpType);
    const double weight = static_cast<float>(static_cast<double>(static_cast<float>(intensityPercent)) / 100.0);
    return [&table, layout, weight](const Argb& in) {
        if (in[0] == 0.0f) {
            return Argb{0, 0, 0, 0};
        }
        const double n = layout.tiles;
        const double span = 1.0 / n;
        const double blue = in[3] * (n * n - 1);
        const auto sampleTile = [&](double tile) {
            const double row = std::floor(tile / n);
            const double column = tile - row * n;
            const double inset = 0.5 / layout.side;
            const double run = span - 1.0 / layout.side;
            return sampleBilinear(table, column * span + inset + run * in[1], row * span + inset + run * in[2]);
        };
        const Argb first = sampleTile(std::floor(blue));
        const Argb second = sampleTile(std::ceil(blue));
        const double fraction = blue - std::floor(blue);
        Argb out{in[0], 0, 0, 0};
        for (int c = 1; c < 4; ++c) {
            const double looked = first[c] + (second[c] - first[c]) * fraction;
            out[c] = static_cast<float>(in[c] + (looked - in[c]) * weight);
        }
        return out;
    };
}

kxtest::PixelReference unchanged() {
    return [](const Argb& in) { return in[0] == 0.0f ? Argb{0, 0, 0, 0} : in; };
}

// The GPU's filter weights and coordinates are single precision; neighbouring texels of the
// graded tables differ by at most 1/15, so the sampling adds well under 0.1 level.
constexpr float kSamplingSlack = 0.1f;

class LookUpImageTest : public ::testing::Test {
protected:
    FrameResult render(const World* table, int lookUpType, double intensity, const World& input) {
        host.parameters().set(kLookUpLayer, table != nullptr ? std::make_shared<const World>(*table)
                                                             : std::shared_ptr<const World>{});
        host.parameters().set(kLookUpType, static_cast<double>(lookUpType));
        host.parameters().set(kIntensity, intensity);
        return session.render(input);
    }

    PluginSession session{KX_LOOK_UP_IMAGE_PLUGIN};
    kxhost::Host& host = session.host();
};

TEST_F(LookUpImageTest, DeclaresItsParametersAndNamesItself) {
    EXPECT_EQ(host.aboutText(), "KX Look Up Image v1.0\rKX Look Up Image");
    kxtest::expectPropertyList(host.plugin().properties(), "KX Look Up Image", "KX_Look_Up_Image");

    EXPECT_EQ(host.reportedParamCount(), 4);
    const auto params = host.parameters().list();
    ASSERT_EQ(params.size(), 3u);
    const char* names[] = {"Look Up Type", "Look Up Layer", "Intensity"};
    const PF_ParamType kinds[] = {PF_Param_POPUP, PF_Param_LAYER, PF_Param_FLOAT_SLIDER};
    const PF_ParamFlags flags[] = {0x46, 0, 0};
    for (std::size_t i = 0; i < params.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_STREQ(params[i].def.name, names[i]);
        EXPECT_EQ(params[i].def.param_type, kinds[i]);
        EXPECT_EQ(params[i].def.uu.id, static_cast<int32_t>(i + 1));
        EXPECT_EQ(params[i].def.flags, flags[i]);
        EXPECT_EQ(params[i].def.ui_flags, 0);
    }
    const PF_PopupDef& popup = params[0].def.u.pd;
    EXPECT_EQ(popup.num_choices, 2);
    EXPECT_EQ(popup.value, 1);
    EXPECT_EQ(popup.dephault, 1);
    EXPECT_EQ(params[0].popupItems, "8x8|4x4");
    EXPECT_EQ(params[1].def.u.ld.width, 0);  // no layer by default
    EXPECT_EQ(params[1].def.u.ld.data, nullptr);
    kxtest::expectFloatSlider(params[2].def, {"Intensity", kIntensity, 0.0f, 100.0f, 0.0f, 100.0f, 100.0, 100.0f, 1});
}

TEST(LookUpImageSourcesTest, TheTwoLayoutsDifferInTheirFourNumbersOnly) {
    using namespace Vantorel::LookUpImage;
    const std::string eight = fragmentSourceFor(1);
    const std::string four = fragmentSourceFor(2);
    for (const char* statement : {
             "float blueColor = colourOut.b * 63.0;",
             "quad1.y = floor(floor(blueColor) / 8.0);",
             "quad1.x = floor(blueColor) - (quad1.y * 8.0);",
             "quad2.y = floor(ceil(blueColor) / 8.0);",
             "quad2.x = ceil(blueColor) - (quad2.y * 8.0);",
             "texPos1.x = (quad1.x * 0.125) + 0.5/512.0 + ((0.125 - 1.0/512.0) * colourOut.r);",
             "texPos1.y = (quad1.y * 0.125) + 0.5/512.0 + ((0.125 - 1.0/512.0) * colourOut.g);",
             "texPos2.x = (quad2.x * 0.125) + 0.5/512.0 + ((0.125 - 1.0/512.0) * colourOut.r);",
             "texPos2.y = (quad2.y * 0.125) + 0.5/512.0 + ((0.125 - 1.0/512.0) * colourOut.g);",
             "colourOut = mix(colourOut, vec4(newColor.rgb, colourOut.w), intensity);",
         }) {
        EXPECT_NE(eight.find(statement), std::string::npos) << statement;
    }
    EXPECT_NE(four.find("texPos1.x = (quad1.x * 0.25) + 0.5/64.0 + ((0.25 - 1.0/64.0) * colourOut.r);"),
              std::string::npos);
    std::string substituted = eight;
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"63.0", "15.0"}, {"8.0", "4.0"}, {"0.125", "0.25"}, {"512.0", "64.0"}}) {
        for (std::size_t at = substituted.find(from); at != std::string::npos;
             at = substituted.find(from, at + to.size())) {
            substituted.replace(at, from.size(), to);
        }
    }
    EXPECT_EQ(substituted, four);
    EXPECT_EQ(fragmentSourceFor(0), kCopyFragmentSource);
    EXPECT_EQ(fragmentSourceFor(3), kCopyFragmentSource);
}

struct GradeCase {
    const char* name;
    const World* table;
    int lookUpType;
    double intensity;
    int width;
    int height;
};

TEST_F(LookUpImageTest, GradesThroughTheTableLayer) {
    const World graded8 = gradedTable(8, 64);
    const World graded4 = gradedTable(4, 16);
    const World oddSize = gradedTable(4, 25);  // 100 by 100: sampled off the texel centres
    const std::vector<GradeCase> cases = {
        {"8x8 at full intensity", &graded8, 1, 100.0, 32, 16},
        {"8x8 partly mixed", &graded8, 1, 37.5, 19, 7},
        {"4x4 chosen by the popup", &graded4, 2, 100.0, 32, 16},
        {"4x4 partly mixed", &graded4, 2, 62.0, 11, 13},
        {"the popup, not the table's size, picks the layout", &graded8, 2, 100.0, 24, 8},
        {"a 4x4 table read as 8x8", &graded4, 1, 90.0, 24, 8},
        {"a table of another size", &oddSize, 2, 80.0, 16, 16},
    };
    for (const GradeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const World input = patternWorld(c.width, c.height, PixelDepth::Eight, 0, c.width + c.height);
        const FrameResult result = render(c.table, c.lookUpType, c.intensity, input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_TRUE(framesNear(input, result.output, tableReference(*c.table, c.lookUpType, c.intensity),
                               eightBitLayersAnd(kSamplingSlack)));
    }
}

struct NeutralCase {
    const char* name;
    const World* table;
    int lookUpType;
    double intensity;
    float slack;  // levels
};

TEST_F(LookUpImageTest, NeutralSettingsGiveTheInputBack) {
    const World graded8 = gradedTable(8, 64);
    std::vector<NeutralCase> cases = {
        {"no table layer", nullptr, 1, 100.0, 0.0f},
        {"no table layer, 4x4 chosen", nullptr, 2, 100.0, 0.0f},
        {"intensity 0", &graded8, 1, 0.0, 0.0f},
    };
#ifndef _WIN32
    // The bundled identity tables are PNG files, which only the Linux build can read.
    const World identity8 = sampleTable("lut_8x8_512.png");
    const World identity4 = sampleTable("lut_4x4_64.png");
    // The 8x8 identity's texels are i / 63 rounded to 8 bits: up to half a level off.
    cases.push_back({"8x8 identity table", &identity8, 1, 100.0, 0.5f + kSamplingSlack});
    cases.push_back({"4x4 identity table", &identity4, 2, 100.0, kSamplingSlack});
#endif
    const World input = patternWorld(32, 16, PixelDepth::Eight, 32 * 4 + 12, 3);
    for (const NeutralCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameResult result = render(c.table, c.lookUpType, c.intensity, input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_TRUE(framesNear(input, result.output, unchanged(), eightBitLayersAnd(c.slack)));
    }
}

struct TileCase {
    int lookUpType;
    uint8_t blue;
    double red;  // expected, 0..1
    double green;
};

// Tile n lies in column n mod N and row n div N, rows from the table's first row; blue
// 1.0 reads the last tile twice with blend weight 0.
TEST_F(LookUpImageTest, BluePicksTilesByColumnThenRow) {
    const World solid8 = solidTileTable(8, 64);
    const World solid4 = solidTileTable(4, 16);
    const double level8 = 128.0 / 255 * 63;  // tiles 31 (column 7, row 3) and 32 (column 0, row 4)
    const double f8 = level8 - std::floor(level8);
    const double level4 = 100.0 / 255 * 15;  // tiles 5 (column 1, row 1) and 6 (column 2, row 1)
    const double f4 = level4 - std::floor(level4);
    const std::vector<TileCase> cases = {
        {1, 255, 1.0, 1.0},
        {1, 0, 0.0, 0.0},
        {1, 128, 1.0 - f8, (3.0 + f8) / 7},
        {2, 255, 1.0, 1.0},
        {2, 0, 0.0, 0.0},
        {2, 100, (1.0 + f4) / 3, 1.0 / 3},
    };
    for (const TileCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "type " << c.lookUpType << ", blue " << int{c.blue});
        World input(3, 1, PixelDepth::Eight);
        input.pixel8(0, 0) = PF_Pixel8{255, 0, 0, c.blue};
        input.pixel8(1, 0) = PF_Pixel8{255, 255, 255, c.blue};
        input.pixel8(2, 0) = PF_Pixel8{255, 90, 200, c.blue};
        const FrameResult result = render(c.lookUpType == 2 ? &solid4 : &solid8, c.lookUpType, 100.0, input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        for (int x = 0; x < 3; ++x) {
            const Argb got = result.output.argb(x, 0);
            EXPECT_NEAR(got[0], 1.0, 1e-6) << "pixel " << x;
            EXPECT_NEAR(got[1], c.red, 1.0 / 255) << "pixel " << x;
            EXPECT_NEAR(got[2], c.green, 1.0 / 255) << "pixel " << x;
            EXPECT_NEAR(got[3], 0.0, 1e-6) << "pixel " << x;
        }
    }
}

TEST_F(LookUpImageTest, BuildsAFreshProgramForEveryFrameAndDeletesItsTextures) {
    if (!kxtest::kPluginGlCallsVisible) {
        GTEST_SKIP() << kxtest::kPluginGlCallsHidden;
    }
    const World graded = gradedTable(4, 16);
    const World input = patternWorld(16, 8, PixelDepth::Eight);
    ASSERT_EQ(render(&graded, 2, 50.0, input).error(), PF_Err_NONE);

    for (const bool withTable : {true, false, true}) {
        SCOPED_TRACE(withTable ? "with a table" : "without a table");
        const kxtest::GlCallLog glCalls;
        const FrameResult result = render(withTable ? &graded : nullptr, 2, 50.0, input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_EQ(glCalls.count("glCreateProgram"), 1);
        EXPECT_EQ(glCalls.count("glLinkProgram"), 1);
        EXPECT_EQ(glCalls.count("glDeleteProgram"), 1);  // the previous frame's
        // The input, the render target's resolved layer and, with a table, the table.
        EXPECT_EQ(glCalls.count("glGenTextures"), withTable ? 3 : 2);
        EXPECT_EQ(glCalls.count("glDeleteTextures"), withTable ? 3 : 2);
        EXPECT_EQ(glCalls.count("glGenVertexArrays"), 0);
    }
}

// After an error no later parameter is checked out, so the cleared record gives type 0:
// the frame is copied, unless only the last parameter's check-in failed. The rows' values
// say whether the frame is graded, else it comes out unchanged.
TEST_F(LookUpImageTest, AParameterErrorStillRendersAndIsReturned) {
    const std::vector<kxtest::ParameterFault<bool>> faults = {
        {"the table layer's check-out fails", kLookUpLayer, true, PF_Err_OUT_OF_MEMORY, false},
        {"the table layer's check-in fails after its upload", kLookUpLayer, false, 7, false},
        {"the intensity's check-out fails", kIntensity, true, PF_Err_BAD_CALLBACK_PARAM, false},
        {"the type's check-out fails", kLookUpType, true, 9, false},
        {"the type's check-in fails after good check-outs", kLookUpType, false, 11, true},
    };
    const World graded = gradedTable(8, 64);
    const World input = patternWorld(24, 12, PixelDepth::Eight, 0, 6);
    const auto frame = [&] {
        if (!kxtest::kPluginGlCallsVisible) {
            return render(&graded, 1, 70.0, input);
        }
        const kxtest::GlCallLog glCalls;
        FrameResult result = render(&graded, 1, 70.0, input);
        EXPECT_EQ(glCalls.count("glGenTextures"), glCalls.count("glDeleteTextures"));
        return result;
    };
    kxtest::expectParameterFaults(host, faults, {frame, 3}, [&](const World& output, bool isGraded) {
        const kxtest::PixelReference expected = isGraded ? tableReference(graded, 1, 70.0) : unchanged();
        return framesNear(input, output, expected, eightBitLayersAnd(kSamplingSlack));
    });
}

TEST_F(LookUpImageTest, FramesFromTwoThreadsMatchOneThread) {
    const World graded = gradedTable(4, 16);
    host.parameters().set(kLookUpLayer, std::make_shared<const World>(graded));
    host.parameters().set(kLookUpType, 2.0);
    host.parameters().set(kIntensity, 75.0);
    const std::vector<World> inputs = {
        patternWorld(21, 9, PixelDepth::Eight, 0, 1),
        patternWorld(16, 16, PixelDepth::Eight, 0, 2),
    };
    std::vector<World> singleThread;
    for (const World& input : inputs) {
        FrameResult result = session.render(input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        ASSERT_TRUE(framesNear(input, result.output, tableReference(graded, 2, 75.0),
                               eightBitLayersAnd(kSamplingSlack)));
        singleThread.push_back(std::move(result.output));
    }
    kxtest::expectThreadedFramesMatch(host, inputs, singleThread, 3, 2);
}

} // namespace
