// Draws the bundled sample images: every pixel comes from a formula here, so the images can
// be re-made at any time with `kx_make_samples <output directory>`.
//
// - card_640x360.png     8-bit, opaque: hue and grey ramps, red, green and blue ramps,
//                        hard-edged colour bars, fine detail (zone plate, one-pixel checks
//                        and lines, a hard-edged disc).
// - soft_alpha_320x180.png  8-bit RGBA: a colour gradient under a soft round alpha edge and
//                        an alpha ramp; colour is kept under zero alpha (magenta in the
//                        corners), so hidden colour that leaks shows.
// - deep_320x180.png     16-bit RGBA: slow dark gradients that 8 bits cannot hold, a hard
//                        edge, and a 16-bit alpha ramp.
// - detail_160x90.png    8-bit, opaque: one-pixel checks, lines and a diagonal, small
//                        enough for quick runs.
// - lut_8x8_512.png      identity table for the Look Up Image effect, 8 by 8 tiles of 64
//                        levels.
// - lut_4x4_64.png       identity table, 4 by 4 tiles of 16 levels.
//
// An identity table holds, in tile n (column n mod N, row n div N, rows from the top), blue
// n / (L - 1), and in the texel at (i, j) inside the tile red i / (S - 1) and green
// j / (S - 1), S being the tile's side: the effect samples the tile from the centre of its
// first texel to the centre of its last, so these texels give every colour back.

#include "host/PngImage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

namespace {

using kxhost::PngImage;

struct Rgba {
    double r = 0.0, g = 0.0, b = 0.0, a = 1.0;
};

std::uint16_t quantise(double value)
{
    return static_cast<std::uint16_t>(std::lround(std::clamp(value, 0.0, 1.0) * 65535.0));
}

void put(PngImage& image, int x, int y, const Rgba& c)
{
    std::uint16_t* p = image.pixel(x, y);
    p[0] = quantise(c.r);
    p[1] = quantise(c.g);
    p[2] = quantise(c.b);
    p[3] = quantise(c.a);
}

// 8-bit images are drawn at exact 8-bit levels, so writing them rounds nothing.
Rgba toLevels(const Rgba& c)
{
    const auto level = [](double v) { return std::round(std::clamp(v, 0.0, 1.0) * 255.0) / 255.0; };
    return {level(c.r), level(c.g), level(c.b), level(c.a)};
}

double smoothstep(double edge0, double edge1, double x)
{
    const double t = std::clamp((x - edge0) / (edge1 - edge0), 0.0, 1.0);
    return t * t * (3.0 - 2.0 * t);
}

Rgba hue(double h)
{
    const auto channel = [h](double offset) {
        const double k = std::fmod(h * 6.0 + offset, 6.0);
        return std::clamp(std::min(k, 4.0 - k), 0.0, 1.0);
    };
    return {channel(5.0), channel(3.0), channel(1.0), 1.0};
}

Rgba grey(double v)
{
    return {v, v, v, 1.0};
}

Rgba card(int x, int y, int width)
{
    const double u = x / static_cast<double>(width - 1);
    if (y < 60) {
        return hue(u);
    }
    if (y < 120) {
        return grey(u);
    }
    if (y < 140) {
        return {u, 0.0, 0.0, 1.0};
    }
    if (y < 160) {
        return {0.0, u, 0.0, 1.0};
    }
    if (y < 180) {
        return {0.0, 0.0, u, 1.0};
    }
    if (y < 270) {
        static const Rgba bars[] = {{1, 1, 1, 1}, {1, 1, 0, 1}, {0, 1, 1, 1}, {0, 1, 0, 1},
                                    {1, 0, 1, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}, {0, 0, 0, 1}};
        return bars[x * 8 / width];
    }
    // Fine detail, in three panels.
    const int panel = width / 3;
    const int py = y - 270;
    if (x < panel) {
        const double dx = x - panel / 2.0, dy = py - 45.0;
        return grey(0.5 + 0.5 * std::cos(std::numbers::pi * (dx * dx + dy * dy) / 160.0));
    }
    if (x < 2 * panel) {
        const int lx = x - panel;
        if (py < 30) {
            return grey((lx + py) % 2);
        }
        if (py < 60) {
            // Lines one pixel wide, their gaps growing from one to eight pixels.
            int position = 0, gap = 1;
            while (position < lx) {
                position += 1 + gap;
                gap = gap % 8 + 1;
            }
            return grey(position == lx ? 1.0 : 0.0);
        }
        return grey(((lx / 2) + (py / 2)) % 2);
    }
    const double dx = x - 2.5 * panel, dy = py - 45.0;
    if (dx * dx + dy * dy < 35.0 * 35.0) {
        return {1.0, 0.5, 0.0, 1.0};
    }
    return grey((x + py) % 9 == 0 ? 1.0 : 0.15);
}

Rgba softAlpha(int x, int y, int width, int height)
{
    const double u = x / static_cast<double>(width - 1);
    const double v = y / static_cast<double>(height - 1);
    Rgba c{u, 0.3 + 0.6 * v, 1.0 - u, 1.0};
    if (y >= height - 30) {
        c.a = u;
        return c;
    }
    const double dx = x - width / 2.0 + 0.5, dy = y - (height - 30) / 2.0 + 0.5;
    const double r = std::sqrt(dx * dx + dy * dy);
    c.a = 1.0 - smoothstep(45.0, 70.0, r);
    if ((x < 40 || x >= width - 40) && (y < 30)) {
        c = {1.0, 0.0, 1.0, 0.0};
    }
    return c;
}

Rgba deep(int x, int y, int width, int height)
{
    const double u = x / static_cast<double>(width - 1);
    const double v = y / static_cast<double>(height - 1);
    if (y < height / 4) {
        return grey(0.02 * u);  // about 1300 16-bit levels across five 8-bit ones
    }
    if (y < height / 2) {
        return {0.5 + 0.01 * u, 0.25 + 0.005 * v * 4.0, 0.75 - 0.01 * u, 1.0};
    }
    if (y < 3 * height / 4) {
        return x < width / 2 ? Rgba{0.9, 0.1, 0.05, 1.0} : Rgba{0.05, 0.1, 0.9, 1.0};
    }
    return {0.2 + 0.6 * v, 0.6, 0.8 - 0.6 * u, u};
}

Rgba detail(int x, int y, int width, int height)
{
    if (y < height / 3) {
        return grey((x + y) % 2);
    }
    if (y < 2 * height / 3) {
        return grey(x % 4 == 0 ? 1.0 : 0.0);
    }
    return x == y || x == y + 1 ? Rgba{1.0, 1.0, 0.0, 1.0} : grey(y % 3 == 0 ? 0.8 : 0.2);
}

// Identity table with `tiles` tiles a side, each `side` texels square.
Rgba lookUpTable(int x, int y, int tiles, int side)
{
    const int n = (y / side) * tiles + x / side;
    const int levels = tiles * tiles;
    return {(x % side) / static_cast<double>(side - 1), (y % side) / static_cast<double>(side - 1),
            n / static_cast<double>(levels - 1), 1.0};
}

struct Sample {
    const char* file;
    int width;
    int height;
    bool sixteenBit;
    std::function<Rgba(int x, int y)> colour;
};

std::vector<Sample> samples()
{
    return {
        {"card_640x360.png", 640, 360, false, [](int x, int y) { return card(x, y, 640); }},
        {"soft_alpha_320x180.png", 320, 180, false, [](int x, int y) { return softAlpha(x, y, 320, 180); }},
        {"deep_320x180.png", 320, 180, true, [](int x, int y) { return deep(x, y, 320, 180); }},
        {"detail_160x90.png", 160, 90, false, [](int x, int y) { return detail(x, y, 160, 90); }},
        {"lut_8x8_512.png", 512, 512, false, [](int x, int y) { return lookUpTable(x, y, 8, 64); }},
        {"lut_4x4_64.png", 64, 64, false, [](int x, int y) { return lookUpTable(x, y, 4, 16); }},
    };
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: %s [output directory]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path directory = argc == 2 ? argv[1] : ".";
    try {
        for (const Sample& sample : samples()) {
            PngImage image(sample.width, sample.height, sample.sixteenBit);
            for (int y = 0; y < sample.height; ++y) {
                for (int x = 0; x < sample.width; ++x) {
                    const Rgba c = sample.colour(x, y);
                    put(image, x, y, sample.sixteenBit ? c : toLevels(c));
                }
            }
            const std::string path = (directory / sample.file).string();
            image.write(path);
            std::printf("%s\n", path.c_str());
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
