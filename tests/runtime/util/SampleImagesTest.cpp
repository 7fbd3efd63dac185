// The bundled sample images, as they are kept in samples/.

#include "host/PngImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using kxhost::PngImage;

std::string samplePath(const std::string& file)
{
    return std::string(KX_SAMPLES_DIR) + "/" + file;
}

struct Texel {
    double r, g, b, a;
};

// The table as the effect's texture holds it: normalised samples, linear filtering with
// edge clamping, texel centres at (i + 0.5) / size.
class TableTexture {
public:
    explicit TableTexture(const PngImage& image) : image_(image) {}

    Texel sample(double u, double v) const
    {
        const double x = u * image_.width - 0.5;
        const double y = v * image_.height - 0.5;
        const int x0 = static_cast<int>(std::floor(x));
        const int y0 = static_cast<int>(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        const auto at = [&](int tx, int ty, int c) {
            tx = std::clamp(tx, 0, image_.width - 1);
            ty = std::clamp(ty, 0, image_.height - 1);
            return image_.pixel(tx, ty)[c] / 65535.0;
        };
        double out[4];
        for (int c = 0; c < 4; ++c) {
            const double top = at(x0, y0, c) * (1 - fx) + at(x0 + 1, y0, c) * fx;
            const double bottom = at(x0, y0 + 1, c) * (1 - fx) + at(x0 + 1, y0 + 1, c) * fx;
            out[c] = top * (1 - fy) + bottom * fy;
        }
        return {out[0], out[1], out[2], out[3]};
    }

private:
    const PngImage& image_;
};

// The effect's table look-up with `tiles` tiles a side in a table `size` texels square:
// two tiles (floor and ceiling of the blue level), red across and green down each from the
// centre of its first texel to the centre of its last, blended by the blue level's fraction.
Texel lookUp(const TableTexture& table, int tiles, int size, double r, double g, double b)
{
    const double levels = tiles * tiles - 1.0;
    const double tile = 1.0 / tiles;
    const double blue = b * levels;
    const auto at = [&](double level) {
        const double row = std::floor(level / tiles);
        const double column = level - row * tiles;
        const double u = column * tile + 0.5 / size + (tile - 1.0 / size) * r;
        const double v = row * tile + 0.5 / size + (tile - 1.0 / size) * g;
        return table.sample(u, v);
    };
    const Texel first = at(std::floor(blue));
    const Texel second = at(std::ceil(blue));
    const double t = blue - std::floor(blue);
    return {first.r + (second.r - first.r) * t, first.g + (second.g - first.g) * t,
            first.b + (second.b - first.b) * t, first.a + (second.a - first.a) * t};
}

TEST(SampleImages, LookUpTablesGiveEveryColourBack)
{
    struct Table {
        const char* file;
        int tiles;
        int size;
    };
    // The table's own values are 8-bit levels: half a level of rounding at most.
    constexpr double kTolerance = 0.5 / 255.0 + 1e-9;
    for (const Table& t : {Table{"lut_8x8_512.png", 8, 512}, Table{"lut_4x4_64.png", 4, 64}}) {
        SCOPED_TRACE(t.file);
        const PngImage image = PngImage::read(samplePath(t.file));
        ASSERT_EQ(image.width, t.size);
        ASSERT_EQ(image.height, t.size);
        const TableTexture table(image);
        double worst = 0.0;
        std::string worstAt;
        for (int r = 0; r <= 255; r += 3) {
            for (int g = 0; g <= 255; g += 3) {
                for (int b = 0; b <= 255; b += 3) {
                    const double in[3] = {r / 255.0, g / 255.0, b / 255.0};
                    const Texel out = lookUp(table, t.tiles, t.size, in[0], in[1], in[2]);
                    const double got[3] = {out.r, out.g, out.b};
                    for (int c = 0; c < 3; ++c) {
                        const double error = std::abs(got[c] - in[c]);
                        if (error > worst) {
                            worst = error;
                            worstAt = "colour (" + std::to_string(r) + ", " + std::to_string(g) + ", " +
                                      std::to_string(b) + ") channel " + "RGB"[c] + ": expected " +
                                      std::to_string(in[c]) + ", table gives " + std::to_string(got[c]);
                        }
                    }
                    ASSERT_DOUBLE_EQ(out.a, 1.0);
                }
            }
        }
        EXPECT_LE(worst, kTolerance) << worstAt;
    }
}

TEST(SampleImages, EachImageHoldsWhatItIsBundledFor)
{
    struct Expected {
        const char* file;
        int width;
        int height;
        bool sixteenBit;
    };
    const std::vector<Expected> bundled = {
        {"card_640x360.png", 640, 360, false},   {"soft_alpha_320x180.png", 320, 180, false},
        {"deep_320x180.png", 320, 180, true},    {"detail_160x90.png", 160, 90, false},
        {"lut_8x8_512.png", 512, 512, false},    {"lut_4x4_64.png", 64, 64, false},
    };
    for (const auto& e : bundled) {
        SCOPED_TRACE(e.file);
        const PngImage image = PngImage::read(samplePath(e.file));
        EXPECT_EQ(image.width, e.width);
        EXPECT_EQ(image.height, e.height);
        EXPECT_EQ(image.sixteenBit, e.sixteenBit);
    }

    // Soft edge: fully transparent, partly covered and opaque pixels, and colour kept under
    // zero alpha.
    const PngImage soft = PngImage::read(samplePath("soft_alpha_320x180.png"));
    int clear = 0, partial = 0, opaque = 0, hiddenColour = 0;
    for (int y = 0; y < soft.height; ++y) {
        for (int x = 0; x < soft.width; ++x) {
            const std::uint16_t* p = soft.pixel(x, y);
            clear += p[3] == 0;
            partial += p[3] > 0 && p[3] < 65535;
            opaque += p[3] == 65535;
            hiddenColour += p[3] == 0 && (p[0] | p[1] | p[2]) != 0;
        }
    }
    EXPECT_GT(clear, 0);
    EXPECT_GT(partial, 1000);
    EXPECT_GT(opaque, 0);
    EXPECT_EQ(hiddenColour, clear);

    // The 16-bit image uses levels between the 8-bit ones.
    const PngImage deep = PngImage::read(samplePath("deep_320x180.png"));
    const auto between = std::count_if(deep.samples.begin(), deep.samples.end(),
                                       [](std::uint16_t v) { return v % 257 != 0; });
    EXPECT_GT(between, static_cast<long>(deep.samples.size() / 2));
}

} // namespace
