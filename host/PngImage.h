#pragma once

// PNG files as the host tool reads and writes them.
//
// Contract:
// - An image is RGBA with straight (not premultiplied) alpha, row 0 first (the file's top
//   row), four 16-bit samples per pixel (0..65535) whatever the file held.
// - read() takes 8- or 16-bit files of every colour type (grey, grey with alpha, RGB,
//   RGBA, palette, also with a transparency chunk and below 8 bits), interlaced or not.
//   8-bit samples are widened exactly (v * 257); `sixteenBit` tells which depth the file had.
// - write() writes an 8-bit RGBA file (samples rounded to the nearest 8-bit level) or, when
//   `sixteenBit` is set, a 16-bit one; a file that could not be written completely is removed.
// - Every failure (missing or unreadable file, not a PNG, corrupt data, an image larger than
//   kMaxSide on a side, an image whose sample count does not match its size) throws PngError
//   with one sentence that names the file; a failed write says the system's reason.
//   Functions are thread-safe on distinct files.
// - readPngRows() and writePngRows() stream the rows through the caller, so that a frame
//   need not exist twice: a file is read and written with a row or two of memory. Files are
//   written fast rather than small: zlib's fastest level with the Up filter measured three
//   to five times faster than libpng's defaults on 1080p frames, for files of about the
//   same size on detailed pictures and larger ones on smooth gradients.

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kxhost {

class PngError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What a file is, known before any of its pixels.
struct PngHeader {
    int width = 0;
    int height = 0;
    bool sixteenBit = false;
};

// `accept` sees the header before any pixel memory is taken and may throw to refuse the
// picture; `row(y, rgba, firstX, stepX)` then gets the pixels firstX, firstX + stepX, ...
// of row y, at their places in a row of width * 4 samples widened to 16 bits (8-bit
// samples exactly, v * 257). A non-interlaced file gives each row once, whole (0, 1), top
// first; an interlaced one gives each of its seven passes' pixels as they come. Throws as
// PngImage::read does.
void readPngRows(const std::string& path, const std::function<void(const PngHeader&)>& accept,
                 const std::function<void(int y, const std::uint16_t* rgba, int firstX, int stepX)>& row);

// The header alone, checked as readPngRows checks it.
PngHeader readPngHeader(const std::string& path);

// `row(y, samples)` fills row y with width * 4 RGBA samples: std::uint8_t for an 8-bit
// file, std::uint16_t otherwise. Throws as PngImage::write does.
void writePngRows(const std::string& path, const PngHeader& header,
                  const std::function<void(int y, void* samples)>& row);

struct PngImage {
    static constexpr int kMaxSide = 16384;

    int width = 0;
    int height = 0;
    std::vector<std::uint16_t> samples;  // R, G, B, A per pixel, rows one after the other
    bool sixteenBit = false;

    PngImage() = default;
    // Every sample 0 (transparent black); a size outside 0 to kMaxSide throws PngError.
    PngImage(int width, int height, bool sixteenBit);

    std::uint16_t* pixel(int x, int y) { return samples.data() + (static_cast<std::size_t>(y) * width + x) * 4; }
    const std::uint16_t* pixel(int x, int y) const
    {
        return samples.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    }

    static std::uint16_t from8Bit(std::uint8_t value) { return static_cast<std::uint16_t>(value * 257); }
    static std::uint8_t to8Bit(std::uint16_t value) { return static_cast<std::uint8_t>((value * 255u + 32767u) / 65535u); }

    static PngImage read(const std::string& path);
    void write(const std::string& path) const;
};

} // namespace kxhost
