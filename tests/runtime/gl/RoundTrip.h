#pragma once
// CPU model of a frame taken through the GPU unchanged: the input pass premultiplies the
// host's straight ARGB (already times multiplier16bit) into an 8-bit RGBA layer; the output
// pass un-premultiplies it, puts alpha first, divides by multiplier16bit and stores it in
// the 8-bit output renderbuffer. Values are normalised (white 1).

#include "tests/support/GlTestSupport.h"

#include <array>

namespace kxtest {

using Argb = std::array<float, 4>;

inline Argb roundTrip(const Argb& straight, float multiplier16bit)
{
    const float a = straight[0];
    const std::array<float, 4> layer = {quantize8(a * straight[1]), quantize8(a * straight[2]),
                                        quantize8(a * straight[3]), quantize8(a)};
    if (layer[3] == 0.0f) {
        return {0, 0, 0, 0};
    }
    return {quantize8(layer[3] / multiplier16bit), quantize8(layer[0] / layer[3] / multiplier16bit),
            quantize8(layer[1] / layer[3] / multiplier16bit), quantize8(layer[2] / layer[3] / multiplier16bit)};
}

// A one-level rounding difference in the layer grows by 1/alpha when divided; frames of
// these tests keep alpha at 1 or 0.5, so three levels bound it.
inline constexpr float kRoundTripTolerance = 3.0f / 255.0f + 1e-6f;

} // namespace kxtest
