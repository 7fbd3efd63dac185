// kx_png_bench: what libpng's settings cost when the tool writes a 1920x1080 8-bit frame,
// the measurements the tool's writer was chosen from. Processor time of the calling thread
// (the encoders run beside a renderer that keeps the other cores busy), best of three, and
// the file's size, for three kinds of picture: the sample test card tiled, the benchmark's
// smooth ramps, and the card with fine noise added.

#include "host/PngImage.h"

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <string>
#include <vector>

namespace {

// Renders three 1920x1080 RGBA pictures and compresses each of them in memory with libpng under
// nine combinations of level, row filter and strategy, then prints one table row per combination.
// main reads the card, lets picture() build the inputs once, and calls encode() three times for
// every setting and picture, timing each call with threadMilliseconds(). The encoded bytes go to a
// vector and not to a file, so the figures hold no disk time.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Reads a running total for the calling thread, so a value means something only as the difference
// of two calls on the same thread. Time spent waiting is not counted: 2 s and 500000000 ns give
// 2500 ms.
double threadMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// In the three numbers -1 makes encode() skip the matching libpng call. Zero is a real value and
// is passed on.
struct Setting {
    const char* name;
    int level;     // -1: libpng's default
    int filters;   // -1: libpng's default
    int strategy;  // -1: zlib's default
};

// libpng calls this with each piece of output. The pointer it hands back is the vector given to
// png_set_write_fn, which therefore has to outlive the writing.
void append(png_structp png, png_bytep data, png_size_t length)
{
    auto* bytes = static_cast<std::vector<png_byte>*>(png_get_io_ptr(png));
    bytes->insert(bytes->end(), data, data + length);
}

// An explicit empty function is needed: with a null one libpng falls back to its own flush, which
// takes the io pointer for a FILE*.
void noFlush(png_structp) {}

// Error handling is libpng's default (abort): the settings and sizes here are fixed.
std::size_t encode(const std::vector<png_byte>& rgba, const Setting& setting)
{
    std::vector<png_byte> file;
    // Room for the raw 8294400 bytes, so the vector does not regrow during the timed call unless
    // the file comes out larger than the pixels.
    file.reserve(rgba.size());
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &file, append, noFlush);
    if (setting.level >= 0) {
        png_set_compression_level(png, setting.level);
    }
    if (setting.filters >= 0) {
        png_set_filter(png, PNG_FILTER_TYPE_BASE, setting.filters);
    }
    if (setting.strategy >= 0) {
        png_set_compression_strategy(png, setting.strategy);
    }
    png_set_IHDR(png, info, kWidth, kHeight, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < kHeight; ++y) {
        png_write_row(png, rgba.data() + static_cast<std::size_t>(y) * kWidth * 4);
    }
    // Finishes the compressed stream and the closing chunk; the vector's size is the file's size
    // only after this.
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return file.size();
}

std::vector<png_byte> picture(const kxhost::PngImage& card, int kind)
{
    std::vector<png_byte> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
    // The seed is the same on every call, so the noisy picture, and with it the file sizes, repeat
    // from run to run.
    unsigned noise = 1;
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            png_byte* p = &rgba[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            if (kind == 1) {
                // Dividing by the last index makes the ramp end exactly at 255: x = 0 gives 0 and
                // x = 1919 gives 255.
                p[0] = static_cast<png_byte>(x * 255 / (kWidth - 1));
                p[1] = static_cast<png_byte>(y * 255 / (kHeight - 1));
                p[2] = static_cast<png_byte>((x ^ y) & 0xFF);
                p[3] = static_cast<png_byte>(y < kHeight * 3 / 4 ? 255 : x * 255 / (kWidth - 1));
                continue;
            }
            const std::uint16_t* s = card.pixel(x % card.width, y % card.height);
            for (int c = 0; c < 4; ++c) {
                int value = kxhost::PngImage::to8Bit(s[c]);
                if (kind == 2 && c < 3) {
                    // The generator relies on unsigned arithmetic wrapping. From seed 1 the first
                    // step gives 1103527590, whose bits 16 to 19 are 6; a value of 250 then
                    // becomes 256 and wraps to 0. Alpha neither takes noise nor advances the
                    // generator.
                    noise = noise * 1103515245u + 12345u;
                    value = (value + static_cast<int>(noise >> 16 & 15)) & 0xFF;
                }
                p[c] = static_cast<png_byte>(value);
            }
        }
    }
    return rgba;
}

} // namespace

int main()
{
    try {
        const kxhost::PngImage card = kxhost::PngImage::read(std::string(KX_BENCH_SAMPLES) + "/card_640x360.png");
        const std::vector<Setting> settings = {
            {"libpng defaults", -1, -1, -1},
            {"level 1, no filter", 1, PNG_FILTER_NONE, -1},
            {"level 1, Sub", 1, PNG_FILTER_SUB, -1},
            {"level 1, Up", 1, PNG_FILTER_UP, -1},
            {"level 1, Up, run-length", 1, PNG_FILTER_UP, Z_RLE},
            {"level 1, Paeth", 1, PNG_FILTER_PAETH, -1},
            {"level 1, all filters", 1, PNG_ALL_FILTERS, -1},
            {"level 2, Up", 2, PNG_FILTER_UP, -1},
            {"level 3, Up", 3, PNG_FILTER_UP, -1},
        };
        const char* kinds[] = {"test card", "smooth ramps", "card with noise"};
        std::printf("kx_png_bench: one 1920x1080 8-bit RGBA frame, processor ms (best of 3) and KiB\n");
        std::printf("%-26s", "setting");
        for (const char* kind : kinds) {
            std::printf(" %22s", kind);
        }
        std::printf("\n");
        // Built before any timing starts, in the order of kinds[], because the columns are matched
        // by position alone.
        std::vector<std::vector<png_byte>> pictures;
        for (int kind = 0; kind < 3; ++kind) {
            pictures.push_back(picture(card, kind));
        }
        for (const Setting& setting : settings) {
            std::printf("%-26s", setting.name);
            for (const auto& rgba : pictures) {
                double best = 1e30;
                std::size_t size = 0;
                for (int round = 0; round < 3; ++round) {
                    const double start = threadMilliseconds();
                    size = encode(rgba, setting);
                    // The minimum drops rounds disturbed by other work; 1e30 lets the first round
                    // replace it.
                    best = std::min(best, threadMilliseconds() - start);
                }
                std::printf(" %9.1f ms %7zu KiB", best, size / 1024);
            }
            std::printf("\n");
            std::fflush(stdout);
        }
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kx_png_bench: %s\n", error.what());
        return 2;
    }
}
