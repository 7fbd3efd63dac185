// Converts the sample pictures into raw host worlds in each depth, the inputs that
// kx_sample_frames renders on Linux and, under Wine, on Windows (which has no PNG reader
// in this build):
//   kx_sample_inputs SAMPLES_DIR OUTPUT_DIR
// writes OUTPUT_DIR/<picture>.<bits>.world for every samples/*.png and bits 8, 16 and 32.

#include "host/ImageConversion.h"
#include "host/PngImage.h"
#include "tests/crossplatform/RawWorld.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <vector>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s SAMPLES_DIR OUTPUT_DIR\n", argv[0]);
        return 1;
    }
    try {
        const std::filesystem::path samples = argv[1];
        const std::filesystem::path output = argv[2];
        std::filesystem::create_directories(output);
        std::vector<std::filesystem::path> pictures;
        for (const auto& entry : std::filesystem::directory_iterator(samples)) {
            if (entry.path().extension() == ".png") {
                pictures.push_back(entry.path());
            }
        }
        std::sort(pictures.begin(), pictures.end());
        for (const auto& picture : pictures) {
            const kxhost::PngImage image = kxhost::PngImage::read(picture.string());
            for (const auto depth : {kxhost::PixelDepth::Eight, kxhost::PixelDepth::Sixteen, kxhost::PixelDepth::Float}) {
                const std::string name =
                    picture.stem().string() + "." + std::to_string(kxhost::bitsPerChannel(depth)) + ".world";
                kxcross::writeRawWorld(kxhost::worldFromImage(image, depth), (output / name).string());
            }
        }
        std::printf("%zu picture(s) in three depths written to %s\n", pictures.size(), output.string().c_str());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kx_sample_inputs: %s\n", error.what());
        return 1;
    }
}
