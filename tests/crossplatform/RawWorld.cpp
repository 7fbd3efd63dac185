/*
 * Writes a host world to disk and reads it back: one text header, then one write or read per row.
 * Both directions take the row length from packedRowBytes, so bytes between the rows in memory
 * never reach the file. A failed step ends in an exception, not in a world or file that is partly
 * filled.
 */
#include "tests/crossplatform/RawWorld.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace kxcross {

namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A row's pixels without padding: 640 pixels of 8-bit ARGB give 640 * 4 = 2560 bytes.
std::size_t packedRowBytes(const kxhost::World& world)
{
    return static_cast<std::size_t>(world.width()) * kxhost::bytesPerPixel(world.depth());
}

} // namespace

void writeRawWorld(const kxhost::World& world, const std::string& path)
{
    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        throw std::runtime_error("Cannot write " + path + ".");
    }
    bool written = std::fprintf(file.get(), "KXWORLD %d %d %d\n", world.width(), world.height(),
                                kxhost::bitsPerChannel(world.depth())) > 0;
    // The first short write clears the flag, which ends the loop; the file is still closed and
    // removed below.
    for (int y = 0; written && y < world.height(); ++y) {
        written = std::fwrite(world.row(y), 1, packedRowBytes(world), file.get()) == packedRowBytes(world);
    }
    // Closing flushes the buffer, so a full disk may show only here. release() gives up ownership
    // first, or the deleter would close the file a second time.
    if (std::fclose(file.release()) != 0 || !written) {
        std::remove(path.c_str());
        throw std::runtime_error("Cannot write " + path + " completely.");
    }
}

kxhost::World readRawWorld(const std::string& path)
{
    File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw std::runtime_error("Cannot read " + path + ".");
    }
    int width = 0;
    int height = 0;
    int bits = 0;
    // The newline is read by fgetc, since whitespace in the scanf format would also swallow first
    // pixel bytes such as 0x20 or 0x0a.
    if (std::fscanf(file.get(), "KXWORLD %d %d %d", &width, &height, &bits) != 3 || std::fgetc(file.get()) != '\n') {
        throw std::runtime_error(path + " is not a raw world file.");
    }
    const auto depth = kxhost::depthFromBits(bits);
    if (!depth || width <= 0 || height <= 0 || width > kxhost::World::kMaxSide || height > kxhost::World::kMaxSide) {
        throw std::runtime_error(path + " declares a world the host cannot hold.");
    }
    kxhost::World world(width, height, *depth);
    for (int y = 0; y < height; ++y) {
        if (std::fread(world.row(y), 1, packedRowBytes(world), file.get()) != packedRowBytes(world)) {
            throw std::runtime_error(path + " ends before its last row.");
        }
    }
    // EOF is set only by a read that fails, so one more byte is tried after the last row.
    if (std::fgetc(file.get()) != EOF) {
        throw std::runtime_error(path + " holds more than its rows.");
    }
    return world;
}

} // namespace kxcross
