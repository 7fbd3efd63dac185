#include "host/ImageConversion.h"

#include <algorithm>
#include <cmath>

namespace kxhost {

namespace {

uint16_t toDeep(uint16_t sample) { return static_cast<uint16_t>((sample * 32768u + 32767u) / 65535u); }

uint16_t fromDeep(uint16_t value)
{
    return static_cast<uint16_t>((std::min<uint32_t>(value, 32768u) * 65535u + 16384u) / 32768u);
}

uint16_t fromFloat(float value)
{
    if (std::isnan(value)) {
        return 0;
    }
    return static_cast<uint16_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
}

} // namespace

World worldFromImage(const PngImage& image, PixelDepth depth)
{
    World world(image.width, image.height, depth);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint16_t* rgba = image.pixel(x, y);
            switch (depth) {
            case PixelDepth::Eight:
                world.pixel8(x, y) = PF_Pixel8{PngImage::to8Bit(rgba[3]), PngImage::to8Bit(rgba[0]),
                                               PngImage::to8Bit(rgba[1]), PngImage::to8Bit(rgba[2])};
                break;
            case PixelDepth::Sixteen:
                world.pixel16(x, y) = PF_Pixel16{toDeep(rgba[3]), toDeep(rgba[0]), toDeep(rgba[1]), toDeep(rgba[2])};
                break;
            case PixelDepth::Float:
                world.pixelFloat(x, y) = PF_PixelFloat{rgba[3] / 65535.0f, rgba[0] / 65535.0f, rgba[1] / 65535.0f,
                                                       rgba[2] / 65535.0f};
                break;
            }
        }
    }
    return world;
}

PngImage imageFromWorld(const World& world)
{
    PngImage image(world.width(), world.height(), world.depth() != PixelDepth::Eight);
    for (int y = 0; y < world.height(); ++y) {
        for (int x = 0; x < world.width(); ++x) {
            uint16_t* rgba = image.pixel(x, y);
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
    }
    return image;
}

} // namespace kxhost
