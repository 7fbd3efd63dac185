/*
 * Checks PNG reading and writing against files made with libpng directly and against samples
 * computed here. For reading, a stored-form description is written to disk, read through PngImage
 * and compared with the 16-bit RGBA values worked out from the same description. For writing, a
 * generated image is written and read back, with rounding to 8 bits taken into account. Damaged
 * files and impossible writes must each end in one PngError with a one-line message. Every test
 * that touches the disk works in a scratch directory that is removed when the test ends.
 */
#include "host/PngImage.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using kxhost::PngError;
using kxhost::PngImage;
namespace fs = std::filesystem;

// A directory of its own for each test, removed with everything in it.
class ScratchDir {
public:
    // Must be constructed inside a running test, since current_test_info returns null elsewhere.
    // The process id keeps test programs running at the same time apart, and the removal clears
    // leftovers of an earlier process that had the same id.
    ScratchDir()
    {
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        path_ = fs::temp_directory_path() /
                ("kx_png_" + std::string(test->test_suite_name()) + "_" + test->name() + "_" +
                 std::to_string(::getpid()));
        fs::remove_all(path_);
        fs::create_directories(path_);
    }
    ~ScratchDir() { fs::remove_all(path_); }
    // A copy's destructor would remove the directory while the other object still uses it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    fs::path path_;
};

std::vector<char> readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Stream buffer iterators give every byte, while istream_iterator would skip those that look
    // like white space. A file that cannot be opened gives an empty vector.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string& path, const std::vector<char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A PNG file as it is stored: one value per channel at the file's depth (a palette index
// for palette files), the palette, and the transparency chunk if any.
struct RawPng {
    int colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    int depth = 8;
    int width = 0;
    int height = 0;
    bool interlaced = false;
    // Row by row with the channels of a pixel side by side. It must hold width * height *
    // channels() entries, because writeRaw and expectedSamples index it without a check.
    std::vector<int> values;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;  // tRNS of a palette file
    bool hasTransparentColour = false;   // tRNS of a grey or RGB file
    png_color_16 transparentColour{};

    int channels() const
    {
        switch (colourType) {
        case PNG_COLOR_TYPE_GRAY:
        case PNG_COLOR_TYPE_PALETTE:
            // A palette pixel stores only its index, so it counts as one channel even though it
            // stands for a full colour.
            return 1;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return 2;
        case PNG_COLOR_TYPE_RGB:
            return 3;
        default:
            return 4;
        }
    }
};

bool writeRawStage(png_structp png, png_infop info, std::FILE* file, const RawPng* raw, png_bytepp rows)
{
    // libpng reports an error by jumping back here, which makes the function return false. The
    // jump runs no destructors, so this function holds only pointers; the caller owns the buffers,
    // the file and the libpng structures and releases them after either outcome.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, raw->width, raw->height, raw->depth, raw->colourType,
                 raw->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!raw->palette.empty()) {
        png_set_PLTE(png, info, raw->palette.data(), static_cast<int>(raw->palette.size()));
    }
    if (!raw->paletteAlpha.empty()) {
        // The same libpng call serves two forms of transparency: a list of alphas for palette
        // entries here, and one transparent colour below. Both must be set before png_write_info,
        // which writes the chunks that precede the image data.
        png_set_tRNS(png, info, raw->paletteAlpha.data(), static_cast<int>(raw->paletteAlpha.size()), nullptr);
    }
    if (raw->hasTransparentColour) {
        png_set_tRNS(png, info, nullptr, 0, &raw->transparentColour);
    }
    png_write_info(png, info);
    // Takes whole rows even for an interlaced file and goes through the seven passes itself.
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

// Writes the file with libpng directly, packing values below 8 bits and storing 16-bit
// values big-endian, as the format has them.
void writeRaw(const std::string& path, const RawPng& raw)
{
    const int rowValues = raw.width * raw.channels();
    // Rounds up to whole bytes: 13 one-bit values need (13 + 7) / 8 = 2 bytes, and 52 sixteen-bit
    // values need 104.
    const std::size_t rowBytes = (static_cast<std::size_t>(rowValues) * raw.depth + 7) / 8;
    // The zero fill matters, since values below 16 bits are merged in with OR and the unused bits
    // at a row's end stay as they are.
    std::vector<png_byte> bytes(rowBytes * raw.height, 0);
    std::vector<png_bytep> rows(raw.height);
    for (int y = 0; y < raw.height; ++y) {
        png_bytep row = bytes.data() + y * rowBytes;
        rows[y] = row;
        for (int i = 0; i < rowValues; ++i) {
            const int value = raw.values[static_cast<std::size_t>(y) * rowValues + i];
            if (raw.depth == 16) {
                row[2 * i] = static_cast<png_byte>(value >> 8);
                row[2 * i + 1] = static_cast<png_byte>(value & 0xff);
            } else {
                const int bit = i * raw.depth;
                // The leftmost value takes the highest bits. At depth 2, value 5 starts at bit 10,
                // so it goes into byte 1 shifted left by 8 - 2 - 2 = 4. At depth 8 the shift is 0.
                row[bit / 8] |= static_cast<png_byte>(value << (8 - raw.depth - bit % 8));
            }
        }
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const bool written = writeRawStage(png, info, file, &raw, rows.data());
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    ASSERT_TRUE(written) << "could not write the test file " << path;
}

// Deterministic values over the whole range of the depth.
std::vector<int> valuesFor(int count, int depth, unsigned seed)
{
    // The count must be at least 2, because the first two values are overwritten with the extremes
    // whatever the size.
    std::vector<int> values(count);
    const unsigned range = 1u << depth;
    for (auto& value : values) {
        seed = seed * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat after a few steps; the very lowest just
        // alternates between 0 and 1. Dropping eight bits gives even 1-bit images an irregular
        // pattern.
        value = static_cast<int>((seed >> 8) % range);
    }
    // The extremes are always present.
    values[0] = 0;
    values[1] = static_cast<int>(range - 1);
    return values;
}

// What read() must give for a raw file: every value scaled to 16 bits (the scale factor
// 65535 / (2^depth - 1) is a whole number for 1, 2, 4, 8 and 16 bits), grey copied into
// red, green and blue, and alpha from the file, the palette's transparency or the
// transparent colour.
std::vector<std::uint16_t> expectedSamples(const RawPng& raw)
{
    const int maxValue = (1 << raw.depth) - 1;
    // The division leaves no remainder, so both ends map exactly. At depth 4 the factor is 4369: 9
    // becomes 39321 and 15 becomes 65535.
    const auto to16 = [&](int value) { return static_cast<std::uint16_t>(value * (65535 / maxValue)); };
    const int n = raw.channels();
    std::vector<std::uint16_t> samples;
    for (int p = 0; p < raw.width * raw.height; ++p) {
        const int* v = raw.values.data() + static_cast<std::size_t>(p) * n;
        std::uint16_t rgba[4] = {};
        if (raw.colourType == PNG_COLOR_TYPE_PALETTE) {
            const png_color& entry = raw.palette[v[0]];
            rgba[0] = PngImage::from8Bit(entry.red);
            rgba[1] = PngImage::from8Bit(entry.green);
            rgba[2] = PngImage::from8Bit(entry.blue);
            // The alpha list may be shorter than the palette, and indices past its end are opaque.
            // With 8 alphas for 16 colours, index 7 takes the listed 203 and index 8 takes 255.
            const bool listed = v[0] < static_cast<int>(raw.paletteAlpha.size());
            rgba[3] = PngImage::from8Bit(listed ? raw.paletteAlpha[v[0]] : 255);
        } else {
            const bool colour = (raw.colourType & PNG_COLOR_MASK_COLOR) != 0;
            const bool alpha = (raw.colourType & PNG_COLOR_MASK_ALPHA) != 0;
            for (int c = 0; c < 3; ++c) {
                rgba[c] = to16(v[colour ? c : 0]);
            }
            // Alpha is the last channel both in grey with alpha, where n is 2, and in RGBA, where
            // n is 4.
            rgba[3] = alpha ? to16(v[n - 1]) : 65535;
            if (raw.hasTransparentColour) {
                const png_color_16& t = raw.transparentColour;
                // Compared at the file's own depth, before scaling, and every channel must match.
                // A match changes only alpha: the pixel keeps its colour in red, green and blue.
                const bool match = colour ? (v[0] == t.red && v[1] == t.green && v[2] == t.blue) : v[0] == t.gray;
                rgba[3] = match ? 0 : 65535;
            }
        }
        samples.insert(samples.end(), rgba, rgba + 4);
    }
    return samples;
}

struct ReadCase {
    std::string name;
    int colourType;
    int depth;
    bool interlaced = false;
    // Means a list of alphas for palette files and a single transparent colour for grey and RGB
    // files. PNG has no such chunk for types that carry an alpha channel.
    bool transparency = false;
};

RawPng rawFor(const ReadCase& c)
{
    RawPng raw;
    raw.colourType = c.colourType;
    raw.depth = c.depth;
    raw.width = 13;  // odd, so packed rows end inside a byte
    raw.height = 7;
    raw.interlaced = c.interlaced;
    // The seed depends on depth and colour type, so the cases do not all share one sequence.
    raw.values = valuesFor(raw.width * raw.height * raw.channels(), c.depth, static_cast<unsigned>(c.depth * 31 + c.colourType));
    if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
        for (int i = 0; i < (1 << c.depth); ++i) {
            // The casts wrap modulo 256: for i = 7 the red is 259 - 256 = 3. The factors are odd,
            // so red alone already differs for each of up to 256 entries and a wrong index cannot
            // go unnoticed.
            raw.palette.push_back({static_cast<png_byte>(i * 37), static_cast<png_byte>(255 - i * 11),
                                   static_cast<png_byte>(i * 91 + 5)});
        }
        if (c.transparency) {
            // Fewer entries than colours: the rest are opaque.
            for (int i = 0; i < (1 << c.depth) / 2; ++i) {
                raw.paletteAlpha.push_back(static_cast<png_byte>(i * 29));
            }
        }
    } else if (c.transparency) {
        raw.hasTransparentColour = true;
        const int n = raw.channels();
        // Every fifth pixel takes the first pixel's colour, which is the transparent one.
        for (int p = 5; p < raw.width * raw.height; p += 5) {
            for (int ch = 0; ch < n; ++ch) {
                // Gives the transparent colour many matches. With 16-bit or RGB values, a chance
                // match with the first pixel would be too rare to test much.
                raw.values[static_cast<std::size_t>(p) * n + ch] = raw.values[ch];
            }
        }
        const auto value = [&](int ch) { return static_cast<png_uint_16>(raw.values[ch]); };
        // Grey files are matched through the gray field and RGB files through the other three, so
        // only the fields for the file's type are filled.
        if (n == 1) {
            raw.transparentColour.gray = value(0);
        } else {
            raw.transparentColour.red = value(0);
            raw.transparentColour.green = value(1);
            raw.transparentColour.blue = value(2);
        }
    }
    return raw;
}

TEST(PngImageRead, EveryColourTypeAndDepthBecomesStraightRgba16)
{
    const std::vector<ReadCase> cases = {
        {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1},
        {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2},
        {"grey 4-bit with transparent colour", PNG_COLOR_TYPE_GRAY, 4, false, true},
        {"grey 8-bit", PNG_COLOR_TYPE_GRAY, 8},
        {"grey 16-bit with transparent colour", PNG_COLOR_TYPE_GRAY, 16, false, true},
        {"grey+alpha 8-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 8},
        {"grey+alpha 16-bit", PNG_COLOR_TYPE_GRAY_ALPHA, 16},
        {"RGB 8-bit", PNG_COLOR_TYPE_RGB, 8},
        {"RGB 8-bit with transparent colour", PNG_COLOR_TYPE_RGB, 8, false, true},
        {"RGB 16-bit", PNG_COLOR_TYPE_RGB, 16},
        {"RGBA 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8},
        {"RGBA 8-bit interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
        {"RGBA 16-bit", PNG_COLOR_TYPE_RGB_ALPHA, 16},
        {"RGBA 16-bit interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true},
        {"palette 1-bit", PNG_COLOR_TYPE_PALETTE, 1},
        {"palette 4-bit with transparency", PNG_COLOR_TYPE_PALETTE, 4, false, true},
        {"palette 8-bit with transparency", PNG_COLOR_TYPE_PALETTE, 8, false, true},
    };
    const ScratchDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const RawPng raw = rawFor(c);
        const std::string path = dir.file("case.png");
        writeRaw(path, raw);
        const PngImage image = PngImage::read(path);
        EXPECT_EQ(image.width, raw.width);
        EXPECT_EQ(image.height, raw.height);
        // The samples use the 16-bit scale at every depth; this flag alone tells whether the file
        // itself stored 16 bits.
        EXPECT_EQ(image.sixteenBit, c.depth == 16);
        const std::vector<std::uint16_t> expected = expectedSamples(raw);
        // A fatal check, because the loop below indexes both vectors by the expected size.
        ASSERT_EQ(image.samples.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            const std::size_t pixel = i / 4;
            // Stops at the first wrong sample and names its place. With a width of 13, sample 54
            // is in pixel 13, reported as (0, 1), channel B.
            ASSERT_EQ(image.samples[i], expected[i]) << "pixel (" << pixel % raw.width << ", "
                                                     << pixel / raw.width << ") channel " << "RGBA"[i % 4];
        }
    }
}

// Rows are read a pass at a time, so sizes where some of the seven passes are empty matter.
TEST(PngImageRead, InterlacedFilesOfEverySizeReadWhole)
{
    struct Size {
        int width;
        int height;
    };
    const ScratchDir dir;
    for (const ReadCase& c : std::vector<ReadCase>{{"RGBA 8-bit", PNG_COLOR_TYPE_RGB_ALPHA, 8, true},
                                                   {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2, true}}) {
        // A 1x1 image has pixels in the first pass only, and 2x1 in the first and sixth. 8x8 is
        // the smallest square that fills all seven, and 17x11 ends inside a second or third block.
        for (const Size size : std::vector<Size>{{1, 1}, {2, 1}, {1, 9}, {3, 3}, {5, 2}, {8, 8}, {17, 11}}) {
            SCOPED_TRACE(c.name + " " + std::to_string(size.width) + "x" + std::to_string(size.height));
            RawPng raw = rawFor(c);
            raw.width = size.width;
            raw.height = size.height;
            const int count = raw.width * raw.height * raw.channels();
            raw.values = valuesFor(std::max(count, 2), c.depth, 5u);  // it sets the first two
            // A 1x1 grey image needs one value, so the second one that valuesFor had to produce is
            // cut off again.
            raw.values.resize(static_cast<std::size_t>(count));
            const std::string path = dir.file("interlaced.png");
            writeRaw(path, raw);
            const PngImage image = PngImage::read(path);
            EXPECT_EQ(image.samples, expectedSamples(raw));
        }
    }
}

// Samples over the whole 16-bit range, including both ends and the 8-bit rounding edges.
PngImage gradient(int width, int height, bool sixteenBit)
{
    PngImage image(width, height, sixteenBit);
    for (std::size_t i = 0; i < image.samples.size(); ++i) {
        // The whole expression is reduced modulo 65536, so values jump across the range from one
        // sample to the next. The added term changes once per pixel.
        image.samples[i] = static_cast<std::uint16_t>((i * 40503u + i / 4 * 7u) % 65536u);
    }
    // The image must have at least one pixel, since its four samples are replaced by fixed values.
    image.samples[0] = 0;
    image.samples[1] = 65535;
    image.samples[2] = 128;  // 127.5 / 255 of the way to one 8-bit level
    image.samples[3] = 127;
    return image;
}

TEST(PngImageWrite, RoundTripsAtBothDepths)
{
    const ScratchDir dir;
    for (const bool sixteenBit : {false, true}) {
        SCOPED_TRACE(sixteenBit ? "16-bit" : "8-bit");
        const PngImage written = gradient(37, 11, sixteenBit);
        const std::string path = dir.file("round.png");
        written.write(path);
        const PngImage read = PngImage::read(path);
        EXPECT_EQ(read.width, written.width);
        EXPECT_EQ(read.height, written.height);
        EXPECT_EQ(read.sixteenBit, sixteenBit);
        ASSERT_EQ(read.samples.size(), written.samples.size());
        for (std::size_t i = 0; i < read.samples.size(); ++i) {
            const double v = written.samples[i];
            // 8-bit: the nearest of the 256 levels, widened back exactly.
            const auto expected =
                sixteenBit ? written.samples[i] : static_cast<std::uint16_t>(std::lround(v * 255.0 / 65535.0) * 257);
            ASSERT_EQ(read.samples[i], expected) << "sample " << i << " written as " << written.samples[i];
        }
    }
}

TEST(PngImageWrite, EightBitConversionRoundsToTheNearestLevel)
{
    // Covers all 65536 inputs. The switch from level 0 to level 1 lies at 128.5, so 128 must give
    // 0 and 129 must give 1.
    for (int v = 0; v <= 65535; ++v) {
        const long nearest = std::lround(v * 255.0 / 65535.0);
        // Exactly half way (never the case: 65535 is odd) would be ambiguous.
        ASSERT_EQ(PngImage::to8Bit(static_cast<std::uint16_t>(v)), nearest) << v;
    }
    for (int level = 0; level <= 255; ++level) {
        // Widening and then narrowing must give the same level, so 8-bit pixels survive being read
        // and written again.
        ASSERT_EQ(PngImage::to8Bit(PngImage::from8Bit(static_cast<std::uint8_t>(level))), level);
    }
}

// A failure is one PngError naming the file, and libpng prints nothing of its own.
void expectFailure(const std::function<void()>& action, const std::string& path, const std::string& reason)
{
    ::testing::internal::CaptureStderr();
    // Standard error is already being captured here. Only one capture can be active at a time, so
    // both the branch without an error and the one with a PngError end it before the next call
    // starts another.
    try {
        action();
        ::testing::internal::GetCapturedStderr();
        ADD_FAILURE() << "no error for " << path;
    } catch (const PngError& error) {
        const std::string printed = ::testing::internal::GetCapturedStderr();
        const std::string message = error.what();
        EXPECT_NE(message.find("'" + path + "'"), std::string::npos) << message;
        // Only part of the message is matched, so callers pass the words that tell one failure
        // from another.
        EXPECT_NE(message.find(reason), std::string::npos) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
        EXPECT_EQ(printed, "");
    }
}

TEST(PngImageRead, BadFilesThrowOneClearMessage)
{
    const ScratchDir dir;
    const std::string good = dir.file("good.png");
    gradient(64, 64, false).write(good);
    const std::vector<char> bytes = readBytes(good);

    // The first IDAT's data starts 8 bytes after its type; one byte changed there breaks
    // the chunk's CRC.
    std::vector<char> flipped = bytes;
    // The - 1 leaves out the null at the end of the string literal, which does not follow the
    // chunk type in the file.
    const auto idat = std::search(flipped.begin(), flipped.end(), std::begin("IDAT"), std::end("IDAT") - 1);
    ASSERT_NE(idat, flipped.end());
    *(idat + 8) ^= 0x5a;

    // A header claiming a width beyond the limit: written as a valid file one row high.
    const std::string wide = dir.file("wide.png");
    RawPng tooWide;
    tooWide.colourType = PNG_COLOR_TYPE_GRAY;
    // One more than the limit, in a file that is otherwise valid, so that nothing but the size can
    // be the reason for refusal. Grey at the default depth of 8 needs just one value per pixel.
    tooWide.width = PngImage::kMaxSide + 1;
    tooWide.height = 1;
    tooWide.values.assign(tooWide.width, 0);
    writeRaw(wide, tooWide);

    struct BadFile {
        std::string name;
        std::vector<char> contents;
        std::string reason;
    };
    // The first two fail the signature check. A PNG signature is 8 bytes long, so the third passes
    // that check and fails for want of any chunk. For the changed byte, only the start of the
    // message is compared, which leaves the detail after the colon open.
    const std::vector<BadFile> cases = {
        {"empty.png", {}, "is not a PNG file"},
        {"text.png", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'}, "is not a PNG file"},
        {"signature-only.png", std::vector<char>(bytes.begin(), bytes.begin() + 8),
         "is not a valid PNG file: the file ends too early"},
        {"truncated.png", std::vector<char>(bytes.begin(), bytes.begin() + static_cast<long>(bytes.size() / 2)),
         "is not a valid PNG file: the file ends too early"},
        {"crc.png", flipped, "is not a valid PNG file: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name);
        writeBytes(path, c.contents);
        expectFailure([&] { PngImage::read(path); }, path, c.reason);
    }
    expectFailure([&] { PngImage::read(wide); }, wide, "16385 by 1 pixels, more than the 16384");
    const std::string missing = dir.file("missing.png");
    expectFailure([&] { PngImage::read(missing); }, missing, "cannot open");
    // On POSIX systems a directory can be opened for reading and fails only at the first read,
    // hence a different message from the one for a missing file.
    const std::string directory = dir.file("directory.png");
    fs::create_directory(directory);
    expectFailure([&] { PngImage::read(directory); }, directory, "cannot read");
}

TEST(PngImageWrite, BadImagesAndPlacesThrowAndLeaveNoFile)
{
    const ScratchDir dir;
    PngImage shortOfSamples = gradient(4, 4, false);
    // A 4x4 image needs 64 samples; this leaves 63, so the vector no longer agrees with the width
    // and height.
    shortOfSamples.samples.pop_back();
    PngImage empty;

    struct BadWrite {
        std::string name;
        PngImage image;
        std::string path;
        std::string reason;
    };
    // Only the first case has a bad place. The other two name a writable directory, so a file left
    // there would mean that writing began before the image was checked or was not cleaned up.
    const std::vector<BadWrite> cases = {
        {"missing directory", gradient(4, 4, false), dir.file("no/such/dir.png"), "No such file or directory"},
        {"too few samples", shortOfSamples, dir.file("short.png"), "samples"},
        {"no pixels", empty, dir.file("empty.png"), "0 by 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectFailure([&] { c.image.write(c.path); }, c.path, c.reason);
        EXPECT_FALSE(fs::exists(c.path));
    }
    // A negative side is refused by the constructor itself, before there is any image to write.
    EXPECT_THROW(PngImage(-1, 4, false), PngError);
}

} // namespace
