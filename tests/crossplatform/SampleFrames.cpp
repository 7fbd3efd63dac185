// Renders the sample pictures through every plug-in in a folder, in every depth the
// plug-in declares, and writes each output frame as a raw world, so that the Linux build
// and the Windows build (under Wine) can be compared byte for byte:
//   kx_sample_frames PLUGIN_DIR INPUT_DIR OUTPUT_DIR
// INPUT_DIR holds kx_sample_inputs' worlds; OUTPUT_DIR gets <picture>.<plug-in>.<bits>.world.
// The settings are the demo's, so that every effect changes the picture. Exits non-zero
// when a command fails or the host records a breach of the plug-in contract.

#include "host/Host.h"
#include "host/Plugin.h"
#include "tests/crossplatform/RawWorld.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using kxhost::PixelDepth;

struct Setting {
    std::string name;
    std::string value;
};

struct PluginSettings {
    std::vector<Setting> values;
    std::string layerParameter;  // given the look-up table picture
};

const std::map<std::string, PluginSettings> kSettings = {
    {"KXGamma", {{{"Gamma Value", "2.2"}}, ""}},
    {"KXGaussianBlur", {{{"Blur Scale", "8"}}, ""}},
    {"KXLookUpImage", {{{"Intensity", "100"}}, "Look Up Layer"}},
    {"KXHueAndSaturation", {{{"Hue Value", "90"}, {"Saturation", "0.6"}}, ""}},
    {"KXContrast", {{{"Contrast Value", "1.5"}, {"Brightness Value", "10"}}, ""}},
    {"KXVignette", {{{"Start", "20"}, {"End", "70"}}, ""}},
    {"KXBilateralBlur", {{{"Blur Scale", "8"}}, ""}},
    {"KXChannelShift", {{{"Shift Distance", "12"}, {"Shift Angle", "30"}}, ""}},
    {"KXSuperGlitch", {{{"Glitch Type", "Bad TV"}}, ""}},
};

constexpr const char* kPictures[] = {"card_640x360", "soft_alpha_320x180", "deep_320x180", "detail_160x90"};
constexpr const char* kLookUpTable = "lut_8x8_512";
const kxhost::FrameTime kTime{36, 1, 24};  // 1.5 s, where Super Glitch's animation has moved

std::vector<PixelDepth> declaredDepths(const kxhost::GlobalOutput& global)
{
    std::vector<PixelDepth> depths{PixelDepth::Eight};
    if ((global.outFlags & PF_OutFlag_DEEP_COLOR_AWARE) != 0) {
        depths.push_back(PixelDepth::Sixteen);
    }
    if ((global.outFlags2 & PF_OutFlag2_FLOAT_COLOR_AWARE) != 0) {
        depths.push_back(PixelDepth::Float);
    }
    return depths;
}

std::string worldName(const std::string& picture, PixelDepth depth)
{
    return picture + "." + std::to_string(kxhost::bitsPerChannel(depth)) + ".world";
}

// Renders one plug-in; returns the number of frames written, throws on any failure.
int renderPlugin(const std::filesystem::path& plugin, const std::filesystem::path& inputs,
                 const std::filesystem::path& outputs)
{
    const std::string name = plugin.stem().string();
    kxhost::Host host(kxhost::Plugin::load(plugin));
    if (const PF_Err error = host.startUp()) {
        throw std::runtime_error(name + ": start-up failed with error " + std::to_string(error) + ".");
    }
    const auto found = kSettings.find(name);
    const PluginSettings settings = found != kSettings.end() ? found->second : PluginSettings{};
    kxhost::ParameterStore& params = host.parameters();
    for (const Setting& setting : settings.values) {
        params.setFromText(setting.name, setting.value);
    }
    int written = 0;
    for (const PixelDepth depth : declaredDepths(host.globalOutput())) {
        if (!settings.layerParameter.empty()) {
            const int index = params.resolve(settings.layerParameter);
            params.set(params.byIndex(index)->def.uu.id, std::make_shared<const kxhost::World>(kxcross::readRawWorld(
                                                             (inputs / worldName(kLookUpTable, depth)).string())));
        }
        for (const char* picture : kPictures) {
            const kxhost::World input = kxcross::readRawWorld((inputs / worldName(picture, depth)).string());
            const kxhost::FrameResult result = host.renderFrame(kxhost::FrameRequest(input, kTime));
            if (result.error() != PF_Err_NONE) {
                throw std::runtime_error(name + ": " + picture + " failed with error " +
                                         std::to_string(result.error()) + ".");
            }
            kxcross::writeRawWorld(result.output, (outputs / (std::string(picture) + "." + name + "." +
                                                              std::to_string(kxhost::bitsPerChannel(depth)) +
                                                              ".world"))
                                                      .string());
            ++written;
        }
    }
    if (const PF_Err error = host.globalSetdown()) {
        throw std::runtime_error(name + ": global set-down failed with error " + std::to_string(error) + ".");
    }
    for (const std::string& violation : host.violations()) {
        throw std::runtime_error(name + ": " + violation);
    }
    return written;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s PLUGIN_DIR INPUT_DIR OUTPUT_DIR\n", argv[0]);
        return 1;
    }
    try {
        const std::filesystem::path outputs = argv[3];
        std::filesystem::create_directories(outputs);
        int plugins = 0;
        int frames = 0;
        for (const auto& plugin : kxhost::findPlugins(argv[1])) {
            frames += renderPlugin(plugin, argv[2], outputs);
            ++plugins;
        }
        std::printf("%d frame(s) of %d plug-in(s) written to %s\n", frames, plugins, outputs.string().c_str());
        return plugins > 0 ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kx_sample_frames: %s\n", error.what());
        return 1;
    }
}
