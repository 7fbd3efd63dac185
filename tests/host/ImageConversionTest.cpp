/*
 * Checks the conversion from PNG images to the host's pixel worlds and back at the three depths.
 * Images hold 16-bit samples in red, green, blue, alpha order whatever the file's depth, while
 * worlds put alpha first and scale to their own white. The tests first pin single values, then
 * measure the loss of a round trip over all samples, and last feed floats that no image can hold.
 */
#include "host/ImageConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

using kxhost::PixelDepth;
using kxhost::PngImage;
using kxhost::World;

// Every 16-bit sample once, in a 256 by 256 image; each channel takes a different order.
PngImage everySample()
{
    PngImage image(256, 256, true);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            const auto s = static_cast<uint16_t>(y * 256 + x);
            uint16_t* p = image.pixel(x, y);
            p[0] = s;
            p[1] = static_cast<uint16_t>(65535 - s);
            p[2] = static_cast<uint16_t>(s ^ 0x5555);
            // Multiplying by an odd number modulo 65536 is one-to-one, as are the subtraction and
            // the exclusive or above, so this channel also meets each sample exactly once.
            p[3] = static_cast<uint16_t>((s * 7) & 0xFFFF);
        }
    }
    return image;
}

TEST(ImageConversionTest, MapsChannelsToTheHostsOrderAndScale)
{
    PngImage image(1, 1, true);
    uint16_t* rgba = image.pixel(0, 0);
    rgba[0] = 65535;  // red
    rgba[1] = 0;
    rgba[2] = 32768;
    rgba[3] = 13107;  // alpha 0.2
    const World eight = kxhost::worldFromImage(image, PixelDepth::Eight);
    // 13107 / 65535 is 0.2, and 0.2 * 255 is 51.
    EXPECT_EQ(eight.pixel8(0, 0).alpha, 51);
    EXPECT_EQ(eight.pixel8(0, 0).red, 255);
    // 32768 / 257 is about 127.502, so rounding to nearest gives 128 where truncation would give
    // 127.
    EXPECT_EQ(eight.pixel8(0, 0).blue, 128);
    const World sixteen = kxhost::worldFromImage(image, PixelDepth::Sixteen);
    EXPECT_EQ(sixteen.pixel16(0, 0).red, 32768) << "the host's 16-bit white";
    EXPECT_EQ(sixteen.pixel16(0, 0).green, 0);
    // 32768 * 32768 / 65535 is about 16384.25, which rounds down.
    EXPECT_EQ(sixteen.pixel16(0, 0).blue, 16384);
    const World floats = kxhost::worldFromImage(image, PixelDepth::Float);
    EXPECT_FLOAT_EQ(floats.pixelFloat(0, 0).alpha, 0.2f);
    EXPECT_FLOAT_EQ(floats.pixelFloat(0, 0).red, 1.0f);
}

TEST(ImageConversionTest, RoundTripsLoseAtMostTheDepthsStep)
{
    const PngImage image = everySample();
    struct Case {
        PixelDepth depth;
        int tolerance;  // in 16-bit samples
        bool sixteenBitFile;
    };
    // 8 bits: one level is 257 samples, half of it lost by rounding; 16 bits: 32768 levels
    // for 65536 samples, one sample; float: exact.
    for (const Case& c : std::vector<Case>{{PixelDepth::Eight, 128, false},
                                           {PixelDepth::Sixteen, 1, true},
                                           {PixelDepth::Float, 0, true}}) {
        const PngImage back = kxhost::imageFromWorld(kxhost::worldFromImage(image, c.depth));
        EXPECT_EQ(back.sixteenBit, c.sixteenBitFile);
        ASSERT_EQ(back.samples.size(), image.samples.size());
        // Only the largest error is kept, so a bad conversion gives one failure per depth instead
        // of one for each of 262144 samples.
        int worst = 0;
        for (std::size_t i = 0; i < image.samples.size(); ++i) {
            worst = std::max(worst, std::abs(static_cast<int>(back.samples[i]) - static_cast<int>(image.samples[i])));
        }
        EXPECT_LE(worst, c.tolerance) << kxhost::bitsPerChannel(c.depth) << " bits";
    }
    // Samples that start as 8-bit levels must return exactly, without the tolerance of 128 that
    // arbitrary 16-bit samples need.
    PngImage eightBit(256, 1, false);
    for (int x = 0; x < 256; ++x) {
        for (int channel = 0; channel < 4; ++channel) {
            eightBit.pixel(x, 0)[channel] = PngImage::from8Bit(static_cast<uint8_t>(x));
        }
    }
    EXPECT_EQ(kxhost::imageFromWorld(kxhost::worldFromImage(eightBit, PixelDepth::Eight)).samples, eightBit.samples)
        << "8-bit files keep every level";
}

TEST(ImageConversionTest, FloatValuesOutsideTheImagesRangeAreClamped)
{
    World world(4, 1, PixelDepth::Float);
    // In world order: alpha above white, red below black, green not a number, blue in range. The
    // NaN is expected to become 0, a case that plain comparisons against the limits would let
    // through.
    world.pixelFloat(0, 0) = {1.5f, -0.25f, std::numeric_limits<float>::quiet_NaN(), 0.5f};
    world.pixelFloat(3, 0) = {1, 1, 1, 1};
    const PngImage image = kxhost::imageFromWorld(world);
    const uint16_t* p = image.pixel(0, 0);
    EXPECT_EQ(p[3], 65535);
    EXPECT_EQ(p[0], 0);
    EXPECT_EQ(p[1], 0);
    // 0.5 * 65535 is 32767.5, which rounds up.
    EXPECT_EQ(p[2], 32768);
    // The last pixel of the row shows that the odd values in the first did not disturb its
    // neighbours.
    EXPECT_EQ(image.pixel(3, 0)[0], 65535);
}

} // namespace
