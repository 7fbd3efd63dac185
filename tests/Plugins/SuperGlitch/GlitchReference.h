#pragma once

// CPU references of the two glitch programs, computed from their formulas.
//
// - Both programs hash with fract(sin(x) * 43758.5453): the factor turns the last bit of
//   the GPU's sine into the third decimal of every random number. The reference computes
//   each random number in single precision as the program does, then lets it vary by
//   kHashSpread either way, so a pixel's reference is a range per channel: every value the
//   output may hold over those variations, before the 8-bit rounding of the render target.
//   Sample positions vary with the random numbers; a range covers every bilinear sample
//   (clamped to the edge, as the input texture is) over the box of positions.
// - A case is usable only when no random number lies within the spread of 0 or 1, where
//   the GPU's fract could wrap to the other end, and, for Bad TV, where every way a
//   compiler may evaluate the hash's dot product (Mesa folds dot(vec2(t), k) into
//   t * (k.x + k.y)) gives the same sum; `wellConditioned` says so.
// - Channels are the host's (alpha, red, green, blue), in units of white at every depth;
//   the same picture gives the same range at every depth, except that float frames keep
//   colour above white.
// - framesWithin compares an output frame with the ranges, allowing what 8-bit layers lose
//   (half a level each for the premultiplied layer, magnified by 1/alpha, and for the
//   output; deeper layers lose less), and names the worst pixel on failure.

#include "host/World.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

namespace glitchref {

// Worst difference seen between the GPU's hash and this single-precision one is one unit
// in the last place of the product (2^-8); twice that is allowed.
inline constexpr float kHashSpread = 1.0f / 128.0f;

struct Range {
    double lo = 1e30;
    double hi = -1e30;

    void include(double value);
    void include(const Range& other);
    bool empty() const { return lo > hi; }
};

// alpha, red, green, blue
using PixelRange = std::array<Range, 4>;

struct FrameRange {
    int width = 0;
    int height = 0;
    std::vector<PixelRange> pixels;  // row 0 first

    const PixelRange& at(int x, int y) const { return pixels[static_cast<std::size_t>(y * width + x)]; }
};

// The animation time as the plug-in computes it: seconds of layer time times the speed,
// in single precision.
float animationTime(int32_t time, uint32_t scale, float speed);

// The random numbers of one Block Glitch frame.
struct BlockRandoms {
    float sliceY[2];
    float sliceH[2];   // before the program's factor 0.25
    float hOffset[2];  // before the program's mapping to -0.1 .. 0.1
    float rnd;         // also the colour offset's x
    float colourY;

    explicit BlockRandoms(float iTime);
    bool wellConditioned() const;
};

// The band size of one Bad TV frame, 0 to 4 pixels.
struct BadTvRandom {
    float iTime;
    float rnd;

    explicit BadTvRandom(float animation);
    bool wellConditioned() const;
    // How far the GPU's band size may lie from `rnd`: none at animation time 0, where the
    // hash is exactly 0.
    float spread() const { return iTime == 0.0f ? 0.0f : 4.0f * kHashSpread; }
};

FrameRange blockGlitchFrame(const kxhost::World& input, const BlockRandoms& randoms);
FrameRange badTvFrame(const kxhost::World& input, const BadTvRandom& random);

::testing::AssertionResult framesWithin(const FrameRange& expected, const kxhost::World& actual);

} // namespace glitchref
