/*
 * Describes a fixed table of four pixel formats and picks the closest one for a request. Indices
 * are 1-based outside and 0-based in the table, which leaves 0 free to mean "no match".
 * choosePixelFormat first refuses what no format offers, then takes the format with the lowest
 * matchCost.
 */
#include "PixelFormats.h"

#include <array>
#include <cstdlib>
#include <limits>

namespace kxplatform::detail {
namespace {

struct FormatTraits {
    bool doubleBuffer;
    BYTE depthBits;
    BYTE stencilBits;
};

constexpr std::array<FormatTraits, 4> kFormats{{
    {true, 24, 8},
    {false, 24, 8},
    {true, 0, 0},
    {false, 0, 0},
}};

constexpr DWORD kOfferedFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
// A request with either of these flags is refused outright, not just scored lower.
constexpr DWORD kUnavailableFlags = PFD_DRAW_TO_BITMAP | PFD_SUPPORT_GDI;

// Missing depth or stencil bits weigh more than surplus ones; a buffering mismatch more still.
int matchCost(const PIXELFORMATDESCRIPTOR& request, const FormatTraits& format)
{
    int cost = 0;
    const bool wantsDouble = (request.dwFlags & PFD_DOUBLEBUFFER) != 0;
    if ((request.dwFlags & PFD_DOUBLEBUFFER_DONTCARE) == 0 && wantsDouble != format.doubleBuffer) {
        cost += 10000;
    }
    if ((request.dwFlags & PFD_DEPTH_DONTCARE) == 0) {
        cost += (format.depthBits < request.cDepthBits ? 1000 : 0) + std::abs(format.depthBits - request.cDepthBits);
    }
    cost += (format.stencilBits < request.cStencilBits ? 1000 : 0) + std::abs(format.stencilBits - request.cStencilBits);
    return cost;
}

} // namespace

int pixelFormatCount()
{
    return static_cast<int>(kFormats.size());
}

PIXELFORMATDESCRIPTOR describePixelFormat(int index)
{
    // An index of 0 or one past the table makes at() throw std::out_of_range.
    const FormatTraits& format = kFormats.at(static_cast<std::size_t>(index - 1));
    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    descriptor.nVersion = 1;
    descriptor.dwFlags = kOfferedFlags | (format.doubleBuffer ? PFD_DOUBLEBUFFER : 0);
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 32;
    descriptor.cRedBits = 8;
    // The shifts place the channels as 0xAARRGGBB within the 32-bit pixel.
    descriptor.cRedShift = 16;
    descriptor.cGreenBits = 8;
    descriptor.cGreenShift = 8;
    descriptor.cBlueBits = 8;
    descriptor.cBlueShift = 0;
    descriptor.cAlphaBits = 8;
    descriptor.cAlphaShift = 24;
    descriptor.cDepthBits = format.depthBits;
    descriptor.cStencilBits = format.stencilBits;
    descriptor.iLayerType = PFD_MAIN_PLANE;
    return descriptor;
}

int choosePixelFormat(const PIXELFORMATDESCRIPTOR& request)
{
    if (request.iPixelType != PFD_TYPE_RGBA || (request.dwFlags & kUnavailableFlags) != 0 ||
        ((request.dwFlags & PFD_STEREO) != 0 && (request.dwFlags & PFD_STEREO_DONTCARE) == 0)) {
        return 0;
    }
    int best = 0;
    int bestCost = std::numeric_limits<int>::max();
    for (std::size_t i = 0; i < kFormats.size(); ++i) {
        const int cost = matchCost(request, kFormats[i]);
        // The strict comparison lets the earlier format win a tie: with PFD_DOUBLEBUFFER_DONTCARE
        // formats 1 and 2 cost the same, and 1 is returned.
        if (cost < bestCost) {
            bestCost = cost;
            best = static_cast<int>(i) + 1;
        }
    }
    return best;
}

} // namespace kxplatform::detail
