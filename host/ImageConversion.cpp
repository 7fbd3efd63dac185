/*
 * Moves pixels through a common form of four 16-bit RGBA samples: storePixel() spreads such a
 * pixel into a world of any of the three depths, and loadPixel() gathers it back. The image
 * functions run one of the two over every pixel, while readWorld() and writeWorld() pass callbacks
 * to the PNG row functions and handle one row of samples per call. The world's depth picks the
 * formula in both directions. Alpha changes places on the way, last in the samples and first in
 * the host pixels.
 */
#include "host/ImageConversion.h"

#include <algorithm>
#include <cmath>

namespace kxhost {

namespace {

// Adding 32767, just under half the divisor, turns the truncating division into rounding. The
// largest sum, 65535 * 32768 + 32767, is 2147483647 and still fits in 32 bits; it yields 32768,
// the host's top level.
uint16_t toDeep(uint16_t sample) { return static_cast<uint16_t>((sample * 32768u + 32767u) / 65535u); }

// The cap is needed because the field can hold more than 32768: 32769 would scale to 65537 and
// wrap to 1 in the cast, turning white into near black. Half scale, 16384, becomes 32768.
uint16_t fromDeep(uint16_t value)
{
    return static_cast<uint16_t>((std::min<uint32_t>(value, 32768u) * 65535u + 16384u) / 32768u);
}

uint16_t fromFloat(float value)
{
    // std::clamp() lets NaN through, since its comparisons are false, and std::lround() has no
    // defined result for it.
    if (std::isnan(value)) {
        return 0;
    }
    // Clamping before scaling keeps the result within 0..65535, infinities included, so the
    // narrowing cast loses nothing.
    return static_cast<uint16_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
}

void storePixel(World& world, int x, int y, const uint16_t* rgba)
{
    switch (world.depth()) {
    case PixelDepth::Eight:
        // The initialisers follow the host's field order, alpha first, hence index 3 before 0, 1
        // and 2.
        world.pixel8(x, y) = PF_Pixel8{PngImage::to8Bit(rgba[3]), PngImage::to8Bit(rgba[0]), PngImage::to8Bit(rgba[1]),
                                       PngImage::to8Bit(rgba[2])};
        break;
    case PixelDepth::Sixteen:
        world.pixel16(x, y) = PF_Pixel16{toDeep(rgba[3]), toDeep(rgba[0]), toDeep(rgba[1]), toDeep(rgba[2])};
        break;
    case PixelDepth::Float:
        world.pixelFloat(x, y) =
            PF_PixelFloat{rgba[3] / 65535.0f, rgba[0] / 65535.0f, rgba[1] / 65535.0f, rgba[2] / 65535.0f};
        break;
    }
}

// Fills four samples at rgba, undoing storePixel(). A sample sent through a 16-bit world can come
// back one level off, because 65536 sample levels share 32769 host levels.
void loadPixel(const World& world, int x, int y, uint16_t* rgba)
{
    switch (world.depth()) {
    case PixelDepth::Eight: {
        const PF_Pixel8& p = world.pixel8(x, y);
        rgba[0] = PngImage::from8Bit(p.red);
        rgba[1] = PngImage::from8Bit(p.green);
        rgba[2] = PngImage::from8Bit(p.blue);
        rgba[3] = PngImage::from8Bit(p.alpha);
        break;
    }
    case PixelDepth::Sixteen: {
        const PF_Pixel16& p = world.pixel16(x, y);
        rgba[0] = fromDeep(p.red);
        rgba[1] = fromDeep(p.green);
        rgba[2] = fromDeep(p.blue);
        rgba[3] = fromDeep(p.alpha);
        break;
    }
    case PixelDepth::Float: {
        const PF_PixelFloat& p = world.pixelFloat(x, y);
        rgba[0] = fromFloat(p.red);
        rgba[1] = fromFloat(p.green);
        rgba[2] = fromFloat(p.blue);
        rgba[3] = fromFloat(p.alpha);
        break;
    }
    }
}

} // namespace

World worldFromImage(const PngImage& image, PixelDepth depth)
{
    World world(image.width, image.height, depth);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            storePixel(world, x, y, image.pixel(x, y));
        }
    }
    return world;
}

PngImage imageFromWorld(const World& world)
{
    PngImage image(world.width(), world.height(), world.depth() != PixelDepth::Eight);
    for (int y = 0; y < world.height(); ++y) {
        for (int x = 0; x < world.width(); ++x) {
            loadPixel(world, x, y, image.pixel(x, y));
        }
    }
    return image;
}

// The header callback gives the world its size, so it has to run before the row callback writes
// into it.
World readWorld(const std::string& path, PixelDepth depth, std::uint64_t maxBytes)
{
    World world;
    readPngRows(
        path,
        [&](const PngHeader& header) {
            // Each factor is widened before multiplying: 65536 by 65536 pixels alone make 2^32,
            // past a 32-bit int.
            const std::uint64_t bytes = static_cast<std::uint64_t>(header.width) *
                                        static_cast<std::uint64_t>(header.height) *
                                        static_cast<std::uint64_t>(bytesPerPixel(depth));
            if (bytes > maxBytes) {
                // The need is rounded up and the limit down, so the first figure is the larger:
                // one byte over a 1 MiB limit reads as 2 MiB against 1.
                constexpr std::uint64_t kMebibyte = std::uint64_t{1} << 20;
                throw PngError("'" + path + "' is " + std::to_string(header.width) + " by " +
                               std::to_string(header.height) + " pixels: as " + (depth == PixelDepth::Eight ? "an " : "a ") +
                               std::to_string(bitsPerChannel(depth)) +
                               "-bit frame it would take " + std::to_string((bytes + kMebibyte - 1) / kMebibyte) +
                               " MiB, more than the " + std::to_string(maxBytes / kMebibyte) +
                               " MiB this tool gives a frame");
            }
            world = World(header.width, header.height, depth);
        },
        [&](int y, const uint16_t* rgba, int firstX, int stepX) {
            // A call may cover only some columns: firstX 4 and stepX 8 give x = 4, 12, 20 and so
            // on. Samples are looked up by x itself, so rgba must be laid out as a full row, not
            // packed.
            for (int x = firstX; x < world.width(); x += stepX) {
                storePixel(world, x, y, rgba + static_cast<std::size_t>(x) * 4);
            }
        });
    return world;
}

void writeWorld(const World& world, const std::string& path)
{
    const bool sixteenBit = world.depth() != PixelDepth::Eight;
    // The flag in the header also decides whether samples holds 8-bit or 16-bit values, so the
    // callback must branch on that same flag.
    writePngRows(path, PngHeader{world.width(), world.height(), sixteenBit}, [&](int y, void* samples) {
        if (!sixteenBit) {
            // 8-bit levels go out as they are: to8Bit(from8Bit(v)) is v.
            auto* rgba = static_cast<uint8_t*>(samples);
            for (int x = 0; x < world.width(); ++x, rgba += 4) {
                const PF_Pixel8& p = world.pixel8(x, y);
                rgba[0] = p.red;
                rgba[1] = p.green;
                rgba[2] = p.blue;
                rgba[3] = p.alpha;
            }
            return;
        }
        auto* rgba = static_cast<uint16_t*>(samples);
        for (int x = 0; x < world.width(); ++x) {
            loadPixel(world, x, y, rgba + static_cast<std::size_t>(x) * 4);
        }
    });
}

} // namespace kxhost
