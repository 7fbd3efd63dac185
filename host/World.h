#pragma once

// A frame the host owns: ARGB pixels in one of the host's three depths, rows `rowbytes`
// apart, row 0 first.
//
// - 8-bit channels 0..255, 16-bit channels 0..32768 (the host's 16-bit white), float
//   channels as they are (1.0 white).
// - rowbytes may exceed width times the pixel size; it must be a multiple of the channel
//   size so every pixel stays aligned. Padding bytes start as zero.
// - def() is the world record handed to plug-ins; its `data` points into this object, so
//   it is valid while the World lives and is not moved.
// - Not thread-safe for writing; any number of threads may read.

#include "runtime/shell/HostInterface.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace kxhost {

enum class PixelDepth { Eight, Sixteen, Float };

int bytesPerPixel(PixelDepth depth);
int bytesPerChannel(PixelDepth depth);
PF_PixelFormat pixelFormatOf(PixelDepth depth);
std::uint32_t worldFlagsOf(PixelDepth depth);
int bitsPerChannel(PixelDepth depth);  // 8, 16 or 32
// Value of full intensity: 255, 32768 or 1.
float whiteOf(PixelDepth depth);
std::optional<PixelDepth> depthFromBits(int bits);
// The depth world_flags announce; none when they name no known layout.
std::optional<PixelDepth> depthOfWorld(const PF_EffectWorld& world);

// Channels in the host's order, 0..1 for white at every depth.
using Argb = std::array<float, 4>;

class World {
public:
    static constexpr int kMaxSide = 1 << 15;
    static constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 31;

    World();  // empty (0 by 0, 8-bit, no pixels)
    // rowbytes 0 means packed rows. Throws std::invalid_argument for sizes out of range.
    World(int width, int height, PixelDepth depth, int rowbytes = 0);
    World(const World& other);
    World& operator=(const World& other);
    World(World&& other) noexcept;
    World& operator=(World&& other) noexcept;
    ~World() = default;

    int width() const { return def_.width; }
    int height() const { return def_.height; }
    int rowbytes() const { return def_.rowbytes; }
    PixelDepth depth() const { return depth_; }
    bool empty() const { return def_.width == 0 || def_.height == 0; }

    PF_EffectWorld& def() { return def_; }
    const PF_EffectWorld& def() const { return def_; }

    std::byte* row(int y) { return storage_.data() + static_cast<std::size_t>(y) * def_.rowbytes; }
    const std::byte* row(int y) const { return storage_.data() + static_cast<std::size_t>(y) * def_.rowbytes; }

    PF_Pixel8& pixel8(int x, int y) { return reinterpret_cast<PF_Pixel8*>(row(y))[x]; }
    PF_Pixel16& pixel16(int x, int y) { return reinterpret_cast<PF_Pixel16*>(row(y))[x]; }
    PF_PixelFloat& pixelFloat(int x, int y) { return reinterpret_cast<PF_PixelFloat*>(row(y))[x]; }
    const PF_Pixel8& pixel8(int x, int y) const { return reinterpret_cast<const PF_Pixel8*>(row(y))[x]; }
    const PF_Pixel16& pixel16(int x, int y) const { return reinterpret_cast<const PF_Pixel16*>(row(y))[x]; }
    const PF_PixelFloat& pixelFloat(int x, int y) const { return reinterpret_cast<const PF_PixelFloat*>(row(y))[x]; }

    // Depth-independent access, channels scaled so white is 1; storing rounds to the
    // nearest level and clamps integer depths to their range.
    Argb argb(int x, int y) const;
    void setArgb(int x, int y, const Argb& value);
    void fill(const Argb& value);

private:
    void attach();

    PixelDepth depth_ = PixelDepth::Eight;
    std::vector<std::byte> storage_;
    PF_EffectWorld def_{};
};

} // namespace kxhost
