/*
 * Streams PNG files through libpng a row at a time, as four-channel RGBA in both directions. A
 * read checks the signature, lets readLayout set up the conversion, announces the header through
 * one callback and then delivers rows through another; header-only and whole-image reads are built
 * on that path. A write pulls each row from a callback just before encoding it, and removes the
 * output file if encoding, flushing or closing fails. The stages that call libpng return false on
 * an error, and their callers turn the message kept in the shared Failure into a PngError once the
 * jump is over.
 */
#include "host/PngImage.h"

#include <png.h>

#include <algorithm>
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
    // Stays empty until libpng reports an error. A fixed array needs no destructor, so a jump can
    // pass over it.
    char message[256] = {};
};

// Must not return, because libpng does not expect to continue after an error. The text is copied
// before the jump, which abandons the frames it may live in, and is cut to 255 characters if
// longer.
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
    // A short count means either a device error or the end of the file, and ferror tells them
    // apart. png_error does not return, so libpng never goes on with a partly filled buffer.
    if (std::fread(data, 1, length, file) != length) {
        png_error(png, std::ferror(file) ? "the file could not be read" : "the file ends too early");
    }
}

// Drops the result of fclose, which is enough for reading; writePngRows closes its file itself
// because it needs that result. unique_ptr does not call this for a null pointer, so a failed
// fopen can be held too.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string quoted(const std::string& path)
{
    return "'" + path + "'";
}

// Owns libpng's read and info structures as a pair. The Failure passed in must outlive it, since
// libpng keeps its address for onError.
class ReadStruct {
public:
    explicit ReadStruct(Failure& failure)
        : png_(png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, onError, onWarning))
    {
        if (png_ != nullptr) {
            info_ = png_create_info_struct(png_);
        }
        // A constructor that throws gets no destructor call, so a png_ created without its info_
        // has to be freed here.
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

// The writing counterpart of ReadStruct, with the same ownership and the same need for a Failure
// that outlives it.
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

// What readLayout found. sourceDepth is the file's own depth; depth, channels and rowBytes
// describe rows after the transforms and stay 0 when the image is over the size limit.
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
    // Each stage sets its own jump target, because the one set by an earlier stage points into a
    // function that has already returned.
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_read_fn(png, file, readFromFile);
    // The caller has already consumed the 8 signature bytes; without this call libpng would look
    // for them at the start of the first chunk.
    png_set_sig_bytes(png, 8);
    png_read_info(png, info);
    layout->width = png_get_image_width(png, info);
    layout->height = png_get_image_height(png, info);
    // Returns true with the transforms unset, so the caller must test the size before it looks at
    // channels or depth.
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
    // Palette images carry the colour bit as well, so this picks only grey and grey with alpha.
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0) {
        png_set_gray_to_rgb(png);
    }
    // Adds opaque alpha only where neither the colour type nor a tRNS chunk supplies one. A 2-bit
    // palette image without tRNS thus becomes 8-bit RGB and then RGBA, 4 bytes per pixel; 16-bit
    // grey becomes 8 bytes per pixel.
    if ((colourType & PNG_COLOR_MASK_ALPHA) == 0 && !transparency) {
        png_set_add_alpha(png, depth == 16 ? 0xffff : 0xff, PNG_FILLER_AFTER);
    }
    png_set_interlace_handling(png);
    // Applies the transforms to the info structure, so the queries below give the converted
    // layout. The file's own depth had to be read before this.
    png_read_update_info(png, info);

    layout->sourceDepth = depth;
    layout->depth = png_get_bit_depth(png, info);
    layout->channels = png_get_channels(png, info);
    layout->rowBytes = png_get_rowbytes(png, info);
    return true;
}

// One row at a time. An interlaced file's rows come once per pass, each with only that
// pass's pixels set; libpng wants every row of every pass asked for.
bool readRows(png_structp png, png_infop info, bool interlaced, png_bytep row,
              const std::function<void(int, png_bytep, int, int)>& take, png_uint_32 width, png_uint_32 height)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    if (interlaced) {
        for (int pass = 0; pass < 7; ++pass) {
            for (png_uint_32 y = 0; y < height; ++y) {
                png_read_row(png, row, nullptr);
                // A narrow image has no pixels in some passes: pass 1 starts at column 4 and steps
                // by 8, so an image 3 wide gets nothing from it and take is not called.
                if (PNG_ROW_IN_INTERLACE_PASS(y, pass) && PNG_PASS_START_COL(pass) < width) {
                    take(static_cast<int>(y), row, PNG_PASS_START_COL(pass), PNG_PASS_COL_OFFSET(pass));
                }
            }
        }
    } else {
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, row, nullptr);
            take(static_cast<int>(y), row, 0, 1);
        }
    }
    // Reads on to the end chunk, so a file cut off after its last row still fails, although all
    // its rows have been handed out.
    png_read_end(png, info);
    return true;
}

// The target shared by writeToFile and flushFile. It does not own the file; writePngRows does.
struct Output {
    std::FILE* file = nullptr;
    int error = 0;  // errno of the first failed write
};

// In place of libpng's own writer, whose message for any failure is "Write Error".
void writeToFile(png_structp png, png_bytep data, png_size_t length)
{
    auto* output = static_cast<Output*>(png_get_io_ptr(png));
    if (std::fwrite(data, 1, length, output->file) != length) {
        output->error = errno;
        png_error(png, std::strerror(output->error));
    }
}

void flushFile(png_structp png)
{
    auto* output = static_cast<Output*>(png_get_io_ptr(png));
    // Skipped when a write error is already recorded, so that the first cause is kept.
    if (std::fflush(output->file) != 0 && output->error == 0) {
        output->error = errno;
        png_error(png, std::strerror(output->error));
    }
}

bool writeRows(png_structp png, png_infop info, Output* output, const PngHeader& header, png_bytep row,
               const std::function<void(int, void*)>& fill)
{
    if (setjmp(png_jmpbuf(png))) {
        return false;
    }
    png_set_write_fn(png, output, writeToFile, flushFile);
    // Level 1 favours speed over file size, and fixing one filter spares libpng from choosing one
    // per row. Both settings are lossless.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, static_cast<png_uint_32>(header.width), static_cast<png_uint_32>(header.height),
                 header.sixteenBit ? 16 : 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (header.sixteenBit) {
        png_set_swap(png);  // the rows hold native 16-bit samples; the file is big-endian
    }
    for (int y = 0; y < header.height; ++y) {
        // The same buffer serves every row, so fill must write all of it; whatever it leaves out
        // would repeat the row before.
        fill(y, row);
        png_write_row(png, row);
    }
    png_write_end(png, info);
    return true;
}

std::string sizeText(long long width, long long height)
{
    return std::to_string(width) + " by " + std::to_string(height);
}

} // namespace

// Calls accept once before any row. The pointer given to row refers to one reused buffer, so its
// contents must be copied during the call, and only the columns firstX, firstX + stepX and so on
// are meaningful. Samples are 16-bit whatever the file's depth. An interlaced file can deliver the
// same y several times, and an error may be thrown after some rows have been delivered, so a
// caller must be ready to discard them.
void readPngRows(const std::string& path, const std::function<void(const PngHeader&)>& accept,
                 const std::function<void(int y, const std::uint16_t* rgba, int firstX, int stepX)>& row)
{
    const File file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        throw PngError("cannot open " + quoted(path) + ": " + std::strerror(errno));
    }
    png_byte signature[8] = {};
    const bool complete = std::fread(signature, 1, sizeof signature, file.get()) == sizeof signature;
    // Separates a failed read from a file that is merely too short to be a PNG, which the next
    // test reports.
    if (!complete && std::ferror(file.get())) {
        throw PngError("cannot read " + quoted(path) + ": " + std::strerror(errno));
    }
    if (!complete || png_sig_cmp(signature, 0, sizeof signature) != 0) {
        throw PngError(quoted(path) + " is not a PNG file");
    }

    // Declared before the reader so that it is destroyed after it.
    Failure failure;
    const ReadStruct reader(failure);
    Layout layout;
    const auto corrupt = [&] { return PngError(quoted(path) + " is not a valid PNG file: " + failure.message); };
    if (!readLayout(reader.png(), reader.info(), file.get(), &layout)) {
        throw corrupt();
    }
    if (layout.width > PngImage::kMaxSide || layout.height > PngImage::kMaxSide) {
        throw PngError(quoted(path) + " is " + sizeText(layout.width, layout.height) + " pixels, more than the " +
                       std::to_string(PngImage::kMaxSide) + " this tool reads on a side");
    }
    // take indexes four samples per pixel of one or two bytes each, so no other layout may get
    // past this point.
    if (layout.channels != 4 || (layout.depth != 8 && layout.depth != 16)) {
        throw PngError(quoted(path) + " has a pixel layout this tool cannot read");
    }
    accept(PngHeader{static_cast<int>(layout.width), static_cast<int>(layout.height), layout.sourceDepth == 16});

    const bool interlaced = png_get_interlace_type(reader.png(), reader.info()) != PNG_INTERLACE_NONE;
    std::vector<png_byte> bytes(layout.rowBytes);
    std::vector<std::uint16_t> samples(static_cast<std::size_t>(layout.width) * 4);
    // Widens one row to 16-bit samples. At depth 16 the bytes are big-endian: 0x12, 0x34 gives
    // 0x1234. With firstX 4, stepX 8 and a width of 10, only column 4 is converted; the other
    // columns keep values from earlier calls.
    const auto take = [&](int y, png_bytep data, int firstX, int stepX) {
        for (std::size_t x = static_cast<std::size_t>(firstX); x < layout.width; x += static_cast<std::size_t>(stepX)) {
            for (std::size_t s = x * 4; s < x * 4 + 4; ++s) {
                samples[s] = layout.depth == 16 ? static_cast<std::uint16_t>(data[2 * s] << 8 | data[2 * s + 1])
                                                : PngImage::from8Bit(data[s]);
            }
        }
        row(y, samples.data(), firstX, stepX);
    };
    if (!readRows(reader.png(), reader.info(), interlaced, bytes.data(), take, layout.width, layout.height)) {
        throw corrupt();
    }
}

PngHeader readPngHeader(const std::string& path)
{
    // Thrown from accept to stop before any pixel is decoded, which is why the row callback can be
    // empty. accept runs outside the libpng stages, so the exception unwinds only C++ frames and
    // closes the file on its way.
    struct Enough {};
    PngHeader found;
    try {
        readPngRows(
            path,
            [&](const PngHeader& header) {
                found = header;
                throw Enough{};
            },
            {});
    } catch (const Enough&) {
    }
    return found;
}

void writePngRows(const std::string& path, const PngHeader& header, const std::function<void(int y, void* samples)>& row)
{
    // Checked before the file is opened, because opening it for writing truncates what is already
    // there. The row buffer is allocated first for the same reason.
    if (header.width < 1 || header.height < 1 || header.width > PngImage::kMaxSide ||
        header.height > PngImage::kMaxSide) {
        throw PngError("cannot write " + quoted(path) + ": an image of " + sizeText(header.width, header.height) +
                       " pixels is outside 1 to " + std::to_string(PngImage::kMaxSide) + " on a side");
    }
    std::vector<png_byte> bytes(static_cast<std::size_t>(header.width) * 4 * (header.sixteenBit ? 2 : 1));

    Output output{std::fopen(path.c_str(), "wb")};
    if (output.file == nullptr) {
        throw PngError("cannot write " + quoted(path) + ": " + std::strerror(errno));
    }
    File owner(output.file);
    // Gives the stream a 256 KiB buffer; this is only allowed before the first write to it.
    std::setvbuf(output.file, nullptr, _IOFBF, std::size_t{1} << 18);
    Failure failure;
    bool written = false;
    {
        const WriteStruct writer(failure);
        written = writeRows(writer.png(), writer.info(), &output, header, bytes.data(), row);
    }
    // Buffered bytes may only fail to reach the disk when the file is closed.
    int closeError = 0;
    // errno is saved at once, since later calls may change it, and a flush error takes precedence
    // over one from closing.
    if (written && std::fflush(output.file) != 0) {
        closeError = errno;
    }
    // release() gives up ownership, so the file is not closed a second time when owner is
    // destroyed.
    if (std::fclose(owner.release()) != 0 && closeError == 0) {
        closeError = errno;
    }
    if (!written || closeError != 0) {
        std::error_code ignored;
        // Only a regular file is removed, so a failed write to a device such as /dev/full leaves
        // the device in place.
        if (std::filesystem::is_regular_file(path, ignored)) {
            std::filesystem::remove(path, ignored);
        }
        const std::string reason = !written ? std::string(failure.message) : std::strerror(closeError);
        throw PngError("cannot write " + quoted(path) + ": " + reason);
    }
}

PngImage::PngImage(int width_, int height_, bool sixteenBit_) : width(width_), height(height_), sixteenBit(sixteenBit_)
{
    // Zero is accepted here, for an empty image, though not when writing. Negative sides must be
    // refused before the casts below, which would turn them into huge sizes.
    if (width < 0 || height < 0 || width > kMaxSide || height > kMaxSide) {
        throw PngError("an image of " + sizeText(width, height) + " pixels is outside 0 to " +
                       std::to_string(kMaxSide) + " on a side");
    }
    // Four samples per pixel, so 3 by 2 gives 24, all zero: transparent black.
    samples.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
}

// The header callback sizes the image before the first row arrives. Each pass then copies only its
// own columns, and together the passes fill every pixel. If reading fails, the partly filled image
// is dropped with the exception.
PngImage PngImage::read(const std::string& path)
{
    PngImage image;
    readPngRows(
        path, [&](const PngHeader& header) { image = PngImage(header.width, header.height, header.sixteenBit); },
        [&](int y, const std::uint16_t* rgba, int firstX, int stepX) {
            for (int x = firstX; x < image.width; x += stepX) {
                std::copy(rgba + static_cast<std::size_t>(x) * 4, rgba + static_cast<std::size_t>(x) * 4 + 4,
                          image.pixel(x, y));
            }
        });
    return image;
}

void PngImage::write(const std::string& path) const
{
    if (width < 1 || height < 1 || width > kMaxSide || height > kMaxSide) {
        throw PngError("cannot write " + quoted(path) + ": an image of " + sizeText(width, height) +
                       " pixels is outside 1 to " + std::to_string(kMaxSide) + " on a side");
    }
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    // Guards the row copies below, which would read past the end if samples no longer matched
    // width and height.
    if (samples.size() != count) {
        throw PngError("cannot write " + quoted(path) + ": the image holds " + std::to_string(samples.size()) +
                       " samples, not the " + std::to_string(count) + " of its size");
    }
    const std::size_t rowSamples = static_cast<std::size_t>(width) * 4;
    // writePngRows sizes its row buffer from the same header, so the callback may fill it as
    // rowSamples 16-bit values or as rowSamples bytes, depending on sixteenBit.
    writePngRows(path, PngHeader{width, height, sixteenBit}, [&](int y, void* row) {
        const std::uint16_t* from = pixel(0, y);
        if (sixteenBit) {
            std::copy(from, from + rowSamples, static_cast<std::uint16_t*>(row));
        } else {
            std::transform(from, from + rowSamples, static_cast<std::uint8_t*>(row), to8Bit);
        }
    });
}

} // namespace kxhost
