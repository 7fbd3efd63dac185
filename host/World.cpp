/*
 * Maps each pixel depth to its sizes, format and flags, and implements the frame buffer whose
 * record is handed to plug-ins. The sized World constructor checks the dimensions, allocates
 * zeroed bytes and fills in the record. Construction, copying and moving all rely on attach() to
 * point the record at this object's own storage, because the record holds a raw pointer into the
 * vector. argb() and setArgb() convert between stored levels and 0..1 channels, and fill() goes
 * through setArgb().
 */
#include "host/World.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace kxhost {

int bytesPerPixel(PixelDepth depth) { return 4 * bytesPerChannel(depth); }

int bytesPerChannel(PixelDepth depth)
{
    switch (depth) {
    case PixelDepth::Eight:
        return 1;
    case PixelDepth::Sixteen:
        return 2;
    case PixelDepth::Float:
        return 4;
    }
    // Reached only by a value outside the three enumerators, which is then sized as 8-bit.
    return 1;
}

PF_PixelFormat pixelFormatOf(PixelDepth depth)
{
    switch (depth) {
    case PixelDepth::Eight:
        return PF_PixelFormat_ARGB32;
    case PixelDepth::Sixteen:
        return PF_PixelFormat_ARGB64;
    case PixelDepth::Float:
        return PF_PixelFormat_ARGB128;
    }
    return PF_PixelFormat_ARGB32;
}

std::uint32_t worldFlagsOf(PixelDepth depth)
{
    switch (depth) {
    case PixelDepth::Eight:
        return 0;
    case PixelDepth::Sixteen:
        return PF_WorldFlag_DEEP;
    case PixelDepth::Float:
        return PF_WorldFlag_FLOAT;
    }
    return 0;
}

int bitsPerChannel(PixelDepth depth) { return 8 * bytesPerChannel(depth); }

float whiteOf(PixelDepth depth)
{
    switch (depth) {
    case PixelDepth::Eight:
        return 255.0f;
    case PixelDepth::Sixteen:
        return 32768.0f;
    case PixelDepth::Float:
        return 1.0f;
    }
    return 1.0f;
}

std::optional<PixelDepth> depthFromBits(int bits)
{
    switch (bits) {
    case 8:
        return PixelDepth::Eight;
    case 16:
        return PixelDepth::Sixteen;
    case 32:
        return PixelDepth::Float;
    default:
        return std::nullopt;
    }
}

// Reverses worldFlagsOf(). Other flag bits are masked off first, so they do not affect the answer;
// deep and float set together match no case and give nullopt.
std::optional<PixelDepth> depthOfWorld(const PF_EffectWorld& world)
{
    switch (world.world_flags & (PF_WorldFlag_DEEP | PF_WorldFlag_FLOAT)) {
    case 0:
        return PixelDepth::Eight;
    case PF_WorldFlag_DEEP:
        return PixelDepth::Sixteen;
    case PF_WorldFlag_FLOAT:
        return PixelDepth::Float;
    default:
        return std::nullopt;
    }
}

World::World() { attach(); }

World::World(int width, int height, PixelDepth depth, int rowbytes) : depth_(depth)
{
    // Must come before the multiplication below: with width held to 32768 and at most 16 bytes a
    // pixel, a packed row is at most 524288 bytes and fits an int.
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) {
        throw std::invalid_argument("a world's sides must lie between 0 and " + std::to_string(kMaxSide) +
                                    " pixels, not " + std::to_string(width) + " by " + std::to_string(height));
    }
    const int packed = width * bytesPerPixel(depth);
    if (rowbytes == 0) {
        rowbytes = packed;
    }
    // Also turns away negative rowbytes, since packed is never negative, so the unsigned casts
    // below keep the value. At 16 bits a width of 10 packs to 80 bytes: 82 is accepted, 81 and 78
    // are not.
    if (rowbytes < packed || rowbytes % bytesPerChannel(depth) != 0) {
        throw std::invalid_argument("rowbytes " + std::to_string(rowbytes) + " does not fit rows of " +
                                    std::to_string(width) + " pixels of " + std::to_string(bytesPerPixel(depth)) +
                                    " bytes");
    }
    // Multiplied in 64 bits because the product can exceed an int. A packed 8-bit world of 32768
    // by 32768 needs 4 GiB and is refused; with 16384 rows it is exactly 2^31 bytes and passes.
    if (static_cast<std::uint64_t>(rowbytes) * static_cast<std::uint64_t>(height) > kMaxBytes) {
        throw std::invalid_argument("a world of " + std::to_string(height) + " rows of " + std::to_string(rowbytes) +
                                    " bytes is too large");
    }
    def_.width = width;
    def_.height = height;
    def_.rowbytes = rowbytes;
    def_.world_flags = worldFlagsOf(depth);
    storage_.assign(static_cast<std::size_t>(rowbytes) * static_cast<std::size_t>(height), std::byte{0});
    attach();
}

// The copied record still points at the other world's pixels until attach() redirects it.
World::World(const World& other) : depth_(other.depth_), storage_(other.storage_), def_(other.def_) { attach(); }

World& World::operator=(const World& other)
{
    if (this != &other) {
        depth_ = other.depth_;
        storage_ = other.storage_;
        def_ = other.def_;
        attach();
    }
    return *this;
}

World::World(World&& other) noexcept : depth_(other.depth_), storage_(std::move(other.storage_)), def_(other.def_)
{
    attach();
    // Resets the source to an empty world; otherwise its record would keep the old size and a
    // pointer to pixels this object now owns.
    other = World();
}

World& World::operator=(World&& other) noexcept
{
    if (this != &other) {
        depth_ = other.depth_;
        storage_ = std::move(other.storage_);
        def_ = other.def_;
        attach();
        // Cleared before the source's attach(), which derives the null data pointer from the
        // storage being empty.
        other.storage_.clear();
        other.def_ = PF_EffectWorld{};
        other.depth_ = PixelDepth::Eight;
        other.attach();
    }
    return *this;
}

// Must run after every change to storage_ or the size in def_. An empty vector's data() need not
// be null, so null is set explicitly. The extent hint is reset to the whole frame, so a narrower
// one set through def() does not survive a copy or move.
void World::attach()
{
    def_.data = storage_.empty() ? nullptr : storage_.data();
    def_.extent_hint = PF_LRect{0, 0, def_.width, def_.height};
}

// Coordinates are not checked; the caller keeps x and y inside the frame.
Argb World::argb(int x, int y) const
{
    switch (depth_) {
    case PixelDepth::Eight: {
        const PF_Pixel8& p = pixel8(x, y);
        return {p.alpha / 255.0f, p.red / 255.0f, p.green / 255.0f, p.blue / 255.0f};
    }
    case PixelDepth::Sixteen: {
        const PF_Pixel16& p = pixel16(x, y);
        return {p.alpha / 32768.0f, p.red / 32768.0f, p.green / 32768.0f, p.blue / 32768.0f};
    }
    case PixelDepth::Float: {
        const PF_PixelFloat& p = pixelFloat(x, y);
        return {p.alpha, p.red, p.green, p.blue};
    }
    }
    return {};
}

void World::setArgb(int x, int y, const Argb& value)
{
    const auto level = [](float channel, float white) {
        const float scaled = std::round(channel * white);
        // NaN is replaced before the cast, since clamp would let it through and converting it to
        // an integer is undefined. Halves round away from zero: 0.5 at 8 bits is 127.5 and stores
        // 128, while 1.2 scales to 306 and stores 255.
        return std::isnan(scaled) ? 0.0f : std::clamp(scaled, 0.0f, white);
    };
    switch (depth_) {
    case PixelDepth::Eight: {
        PF_Pixel8& p = pixel8(x, y);
        p.alpha = static_cast<std::uint8_t>(level(value[0], 255.0f));
        p.red = static_cast<std::uint8_t>(level(value[1], 255.0f));
        p.green = static_cast<std::uint8_t>(level(value[2], 255.0f));
        p.blue = static_cast<std::uint8_t>(level(value[3], 255.0f));
        break;
    }
    case PixelDepth::Sixteen: {
        PF_Pixel16& p = pixel16(x, y);
        p.alpha = static_cast<std::uint16_t>(level(value[0], 32768.0f));
        p.red = static_cast<std::uint16_t>(level(value[1], 32768.0f));
        p.green = static_cast<std::uint16_t>(level(value[2], 32768.0f));
        p.blue = static_cast<std::uint16_t>(level(value[3], 32768.0f));
        break;
    }
    case PixelDepth::Float:
        // Stored without rounding or clamping, so negative values, values above 1 and NaN are
        // kept.
        pixelFloat(x, y) = PF_PixelFloat{value[0], value[1], value[2], value[3]};
        break;
    }
}

// Writes pixels only; padding at the end of a row keeps its bytes.
void World::fill(const Argb& value)
{
    for (int y = 0; y < height(); ++y) {
        for (int x = 0; x < width(); ++x) {
            setArgb(x, y, value);
        }
    }
}

} // namespace kxhost
