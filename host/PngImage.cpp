#include "host/PngImage.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace kxhost {

namespace {

// libpng reports an error by calling onError, which keeps the message and jumps back to the
// setjmp of the stage that made the call. The stages below therefore hold nothing with a
// destructor; buffers are owned by their callers.
struct Failure {
    char message[256] = {};
};

void onError(png_structp png, png_const_charp message)
{
    auto* failure = static_cast<Failure*>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

// Warnings concern data libpng has already repaired or skipped (ancillary chunks).
void onWarning(png_structp, png_const_charp) {}

// In place of libpng's own reader, whose message for a short file is "Read Error".
void readFromFile(png_structp png, png_bytep data, png_size_t length)
{
    auto* file = static_cast<std::FILE*>(png_get_io_ptr(png));
    if (std::fread(data, 1, length, file) != length) {
        png_error(png, std::ferror(file) ? "the file could not be read" : "the file ends too early");
    }
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

class ReadStruct {
public:
    explicit ReadStruct(Failure& failure)
        : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, onError, onWarning))
    {
        if (png_ != nullptr) {
            info_ = png_create_info_struct(png_);
        }
        if (png_ == nullptr || info_ == nullptr) {
            png_destroy_read_struct(png_ != nullptr ? &png_ : nullptr, nullptr, nullptr);
            throw std::bad_alloc();
        }
    }
    ~ReadStruct() { png_destroy_read_struct(&png_, &info_, nullptr); }
    ReadStruct(const ReadStruct&) = delete;
    ReadStruct& operator=(const ReadStruct&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

class WriteStruct {
public:
    explicit WriteStruct(Failure& failure)
        : png_(png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, onError, onWarning))
    {
        if (png_ != nullptr) {
            info_ = png_create_info_struct(png_);
        }
        if (png_ == nullptr || info_ == nullptr) {
            png_destroy_write_struct(png_ != nullptr ? &png_ : nullptr, nullptr);
            throw std::bad_alloc();
        }
    }
    ~WriteStruct() { png_destroy_write_struct(&png_, &info_); }
    WriteStruct(const WriteStruct&) = delete;
    WriteStruct& operator=(const WriteStruct&) = delete;

    png_structp png() const { return png_; }
    png_infop info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

struct Layout {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int sourceDepth = 0;
    int depth = 0;
    int channels = 0;
    std::size_t rowBytes = 0;
};

// Reads the header and, for an image within the size limit, sets the transforms that turn
// every colour type into RGBA at the file's depth (at least 8 bits).
bool readLayout(png_structp png, png_infop info, std::FILE* file, Layout* layout)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_read_fn(png, file, readFromFile);
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    layout->width = png_get_image_width(png, info);
    layout->height = png_get_image_height(png, info);
    if (layout->width > PngImage::kMaxSide || layout->height > PngImage::kMaxSide) {
        return true;
    }

    const int colourType = png_get_color_type(png, info);
    const int depth = png_get_bit_depth(png, info);
    const bool transparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_set_palette_to_rgb(png);
    }
    if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) {
        png_set_expand_gray_1_2_4_to_8(png);
    }
    if (transparency) {
        png_set_tRNS_to_alpha(png);
    }
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(png);
    }
    if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !transparency) {
        png_set_add_alpha(png, depth == 16 ? 0xffff : 0xff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    layout->sourceDepth = depth;
    layout->depth = png_get_bit_depth(png, info);
    layout->channels = png_get_channels(png, info);
    layout->rowBytes = png_get_rowbytes(png, info);
    return true;
}

bool readRows(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_read_image(png, rows);
    png_read_end(png, info);
    return true;
}

bool writeRows(png_structp png, png_infop info, std::FILE* file, const PngImage* image, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(image->width), static_cast<png_uint_32>(image->height),
                 image->sixteenBit ? 16 : 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

std::vector<png_bytep> rowPointers(std::vector<png_byte>& bytes, std::size_t rowBytes, std::size_t height)
{
    std::vector<png_bytep> rows(height);
    for (std::size_t y = 0; y < height; ++y) {
        rows[y] = bytes.data() + y * rowBytes;
    }
    return rows;
}

} // namespace

PngImage::PngImage(int width_, int height_, bool sixteenBit_) : width(width_), height(height_), sixteenBit(sixteenBit_)
{
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) {
        throw PngError("an image of " + std::to_string(width) + " by " + std::to_string(height) +
                       " pixels is outside 0 to " + std::to_string(kMaxSide) + " on a side");
    }
    samples.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
}

PngImage PngImage::read(const std::string& path)
{
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw PngError("cannot open " + quoted(path) + ": " + std::strerror(errno));
    }
    png_byte signature[8] = {};
    const bool complete = std::fread(signature, 1, sizeof signature, file.get()) == sizeof signature;
    if (!complete && std::ferror(file.get())) {
        throw PngError("cannot read " + quoted(path) + ": " + std::strerror(errno));
    }
    if (!complete || png_sig_cmp(signature, 0, sizeof signature) != 0) {
        throw PngError(quoted(path) + " is not a PNG file");
    }

    Failure failure;
    const ReadStruct reader(failure);
    Layout layout;
    const auto corrupt = [&] { return PngError(quoted(path) + " is not a valid PNG file: " + failure.message); };
    if (!readLayout(reader.png(), reader.info(), file.get(), &layout)) {
        throw corrupt();
    }
    if (layout.width > kMaxSide || layout.height > kMaxSide) {
        throw PngError(quoted(path) + " is " + std::to_string(layout.width) + " by " + std::to_string(layout.height) +
                       " pixels, more than the " + std::to_string(kMaxSide) + " this tool reads on a side");
    }
    if (layout.channels != 4 || (layout.depth != 8 && layout.depth != 16)) {
        throw PngError(quoted(path) + " has a pixel layout this tool cannot read");
    }

    std::vector<png_byte> bytes(layout.rowBytes * layout.height);
    std::vector<png_bytep> rows = rowPointers(bytes, layout.rowBytes, layout.height);
    if (!readRows(reader.png(), reader.info(), rows.data())) {
        throw corrupt();
    }

    PngImage image(static_cast<int>(layout.width), static_cast<int>(layout.height), layout.sourceDepth == 16);
    const std::size_t count = image.samples.size();
    const std::size_t rowSamples = static_cast<std::size_t>(image.width) * 4;
    for (std::size_t i = 0; i < count; ++i) {
        const png_bytep row = rows[i / rowSamples];
        const std::size_t s = i % rowSamples;
        image.samples[i] = layout.depth == 16 ? static_cast<std::uint16_t>(row[2 * s] << 8 | row[2 * s + 1])
                                              : from8Bit(row[s]);
    }
    return image;
}

void PngImage::write(const std::string& path) const
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        throw PngError("cannot write " + quoted(path) + ": an image of " + std::to_string(width) + " by " +
                       std::to_string(height) + " pixels is outside 1 to " + std::to_string(kMaxSide) +
                       " on a side");
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (samples.size() != count) {
        throw PngError("cannot write " + quoted(path) + ": the image holds " + std::to_string(samples.size()) +
                       " samples, not the " + std::to_string(count) + " of its size");
    }

    const std::size_t sampleBytes = sixteenBit ? 2 : 1;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4 * sampleBytes;
    std::vector<png_byte> bytes(rowBytes * static_cast<std::size_t>(height));
    for (std::size_t i = 0; i < count; ++i) {
        if (sixteenBit) {
            bytes[2 * i] = static_cast<png_byte>(samples[i] >> 8);
            bytes[2 * i + 1] = static_cast<png_byte>(samples[i] & 0xff);
        } else {
            bytes[i] = to8Bit(samples[i]);
        }
    }
    std::vector<png_bytep> rows = rowPointers(bytes, rowBytes, static_cast<std::size_t>(height));

    File file(std::fopen(path.c_str(), "wb"));
    if (!file) {
        throw PngError("cannot write " + quoted(path) + ": " + std::strerror(errno));
    }
    Failure failure;
    bool written = false;
    {
        const WriteStruct writer(failure);
        written = writeRows(writer.png(), writer.info(), file.get(), this, rows.data());
    }
    // Buffered bytes may only fail to reach the disk when the file is closed.
    int closeError = 0;
    if (std::fflush(file.get()) != 0) {
        closeError = errno;
    }
    if (std::fclose(file.release()) != 0 && closeError == 0) {
        closeError = errno;
    }
    if (!written || closeError != 0) {
        std::error_code ignored;
        if (std::filesystem::is_regular_file(path, ignored)) {
            std::filesystem::remove(path, ignored);
        }
        const std::string reason = !written ? std::string(failure.message) : std::strerror(closeError);
        throw PngError("cannot write " + quoted(path) + ": " + reason);
    }
}

} // namespace kxhost
