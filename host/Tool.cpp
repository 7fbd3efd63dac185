#include "host/Tool.h"

#include "host/Host.h"
#include "host/HostError.h"
#include "host/ImageConversion.h"
#include "host/PngImage.h"
#include "host/Plugin.h"

#include <CLI/CLI.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace kxhost {

namespace {

constexpr int kFailure = 1;

using Row = std::vector<std::string>;

void printTable(std::ostream& out, const std::vector<Row>& rows, const std::string& indent)
{
    std::vector<std::size_t> widths;
    for (const Row& row : rows) {
        widths.resize(std::max(widths.size(), row.size()));
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    for (const Row& row : rows) {
        std::string line = indent;
        for (std::size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            if (column + 1 < row.size()) {
                line += std::string(widths[column] - row[column].size() + 2, ' ');
            }
        }
        out << line << '\n';
    }
}

// A message as one sentence: capitalised, ending with a full stop.
std::string sentence(std::string text)
{
    if (!text.empty() && text.front() >= 'a' && text.front() <= 'z') {
        text.front() = static_cast<char>(text.front() - 'a' + 'A');
    }
    if (!text.empty() && text.back() != '.') {
        text += '.';
    }
    return text;
}

std::string orDash(const std::string& text) { return text.empty() ? "-" : text; }

std::string hexWord(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

int listPlugins(const std::string& directory, std::ostream& out, std::ostream& err)
{
    const std::vector<std::filesystem::path> files = findPlugins(directory);
    if (files.empty()) {
        out << directory << " holds no plug-ins (" << kPluginExtension << " files).\n";
        return 0;
    }
    std::vector<Row> rows{{"NAME", "CATEGORY", "MATCH NAME", "VERSION", "FILE"}};
    int rejected = 0;
    for (const auto& file : files) {
        try {
            const PropertyList list = Plugin::inspect(file);
            rows.push_back({list.name(), orDash(list.category()), orDash(list.matchName()), list.versionText(),
                            file.filename().string()});
        } catch (const PluginError& error) {
            err << "kxhost: " << error.what() << '\n';
            ++rejected;
        }
    }
    if (rows.size() > 1) {
        printTable(out, rows, "");
    }
    return rejected == 0 ? 0 : kFailure;
}

void printWarnings(const Host& host, std::ostream& err)
{
    for (const std::string& violation : host.violations()) {
        err << "kxhost: warning: " << host.plugin().label() << ": " << violation << ".\n";
    }
}

int showInfo(const std::string& path, std::ostream& out, std::ostream& err)
{
    const std::shared_ptr<Plugin> plugin = Plugin::load(path, true);
    out << "Plug-in " << path << "\n\nProperty list:\n";
    for (const std::string& line : plugin->properties().describe()) {
        out << "  " << line << '\n';
    }

    Host host(plugin);
    const auto failed = [&](const char* command, PF_Err error) {
        printWarnings(host, err);
        err << "kxhost: " << path << ": the plug-in's " << command << " failed with error " << error << ".\n";
        return kFailure;
    };
    if (const PF_Err error = host.about()) {
        return failed("about command", error);
    }
    out << "\nAbout:\n";
    std::string about = host.aboutText();
    for (std::size_t start = 0; start <= about.size();) {
        const std::size_t end = about.find_first_of("\r\n", start);
        out << "  " << about.substr(start, end - start) << '\n';
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    if (const PF_Err error = host.globalSetup()) {
        return failed("global set-up", error);
    }
    const GlobalOutput global = host.globalOutput();
    out << "\nGlobal set-up: my_version " << hexWord(global.myVersion) << ", out_flags "
        << hexWord(static_cast<uint32_t>(global.outFlags)) << ", out_flags2 "
        << hexWord(static_cast<uint32_t>(global.outFlags2)) << '\n';
    if (const PF_Err error = host.paramsSetup()) {
        return failed("parameter set-up", error);
    }
    const std::vector<ParamInfo> params = host.parameters().list();
    out << "\nParameters (" << host.reportedParamCount() << ", the input layer included):\n";
    std::vector<Row> rows{{"ID", "NAME", "KIND", "RANGE", "DEFAULT"}};
    for (const ParamInfo& param : params) {
        const std::string name(param.def.name, strnlen(param.def.name, sizeof param.def.name));
        rows.push_back({std::to_string(param.def.uu.id), orDash(name), kindName(param.def.param_type),
                        rangeText(param), defaultText(param)});
    }
    printTable(out, rows, "  ");
    const PF_Err setDown = host.globalSetdown();
    printWarnings(host, err);
    if (setDown != PF_Err_NONE) {
        err << "kxhost: " << path << ": the plug-in's global set-down failed with error " << setDown << ".\n";
        return kFailure;
    }
    return 0;
}


struct RenderOptions {
    std::string plugin;
    std::string input;
    std::string output;
    std::vector<std::string> settings;  // NAME=VALUE
    std::vector<std::string> layers;    // NAME=FILE.png
    double seconds = 0;
    int fps = 30;
    int depth = 8;
    int frames = 1;
    int threads = 1;
};

std::pair<std::string, std::string> splitAssignment(const std::string& text, const char* option)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw HostError(std::string("--") + option + " takes NAME=VALUE, not \"" + text + "\".");
    }
    return {text.substr(0, equals), text.substr(equals + 1)};
}

// OUTPUT itself for one frame; OUTPUT's stem, "_" and the four-digit frame number for more.
std::string framePath(const std::string& output, int frame, int frames)
{
    if (frames == 1) {
        return output;
    }
    const std::filesystem::path path(output);
    char number[16];
    std::snprintf(number, sizeof number, "_%04d", frame);
    return (path.parent_path() / (path.stem().string() + number + path.extension().string())).string();
}

int renderFrames(const RenderOptions& options, std::ostream& out, std::ostream& err)
{
    const PixelDepth depth = *depthFromBits(options.depth);
    const double start = std::round(options.seconds * options.fps);
    if (!std::isfinite(start) || start < 0 || start + options.frames > INT32_MAX) {
        throw HostError("--time " + std::to_string(options.seconds) + " lies outside the times the host can give.");
    }
    const World input = worldFromImage(PngImage::read(options.input), depth);
    std::vector<std::shared_ptr<const World>> layers;

    Host host(Plugin::load(options.plugin, true));
    const auto failed = [&](const std::string& what, PF_Err error) {
        printWarnings(host, err);
        err << "kxhost: " << options.plugin << ": the plug-in's " << what << " failed with error " << error << ".\n";
        return kFailure;
    };
    if (const PF_Err error = host.about()) {
        return failed("about command", error);
    }
    if (const PF_Err error = host.globalSetup()) {
        return failed("global set-up", error);
    }
    const GlobalOutput global = host.globalOutput();
    if ((depth == PixelDepth::Sixteen && (global.outFlags & PF_OutFlag_DEEP_COLOR_AWARE) == 0) ||
        (depth == PixelDepth::Float && (global.outFlags2 & PF_OutFlag2_FLOAT_COLOR_AWARE) == 0)) {
        throw HostError(host.plugin().properties().name() + " does not take " + std::to_string(options.depth) +
                        "-bit frames: its global set-up declares no " +
                        (depth == PixelDepth::Float ? "float" : "deep") + " colour support.");
    }
    if (const PF_Err error = host.paramsSetup()) {
        return failed("parameter set-up", error);
    }
    ParameterStore& params = host.parameters();
    for (const std::string& setting : options.settings) {
        const auto [name, value] = splitAssignment(setting, "set");
        params.setFromText(name, value);
    }
    for (const std::string& assignment : options.layers) {
        const auto [name, file] = splitAssignment(assignment, "layer");
        const int index = params.resolve(name);
        const auto layer = std::make_shared<const World>(worldFromImage(PngImage::read(file), depth));
        params.set(params.byIndex(index)->def.uu.id, layer);
    }

    std::vector<FrameRequest> requests;
    for (int frame = 0; frame < options.frames; ++frame) {
        const FrameTime time{static_cast<int32_t>(start) + frame, 1, static_cast<uint32_t>(options.fps)};
        requests.emplace_back(input, time);
    }
    std::vector<FrameResult> results;
    if (options.threads == 1) {
        for (const FrameRequest& request : requests) {
            results.push_back(host.renderFrame(request));
        }
    } else {
        results = host.renderFrames(requests, options.threads);
    }
    for (std::size_t frame = 0; frame < results.size(); ++frame) {
        const FrameResult& result = results[frame];
        if (result.error() != PF_Err_NONE) {
            const std::string command = result.preRender != PF_Err_NONE ? "smart pre-render" : "smart render";
            return failed(command + " of frame " + std::to_string(frame), result.error());
        }
    }
    for (std::size_t frame = 0; frame < results.size(); ++frame) {
        const std::string path = framePath(options.output, static_cast<int>(frame), options.frames);
        imageFromWorld(results[frame].output).write(path);
        out << "Wrote " << path << " (" << input.width() << " by " << input.height() << ", " << options.depth
            << "-bit, frame at " << requests[frame].time.value << "/" << options.fps << " s).\n";
    }
    if (const PF_Err error = host.globalSetdown()) {
        return failed("global set-down", error);
    }
    printWarnings(host, err);
    return 0;
}

} // namespace

int runTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err)
{
    CLI::App app{"Stand-in compositing host: lists, inspects and runs effect plug-ins.", "kxhost"};
    // At most one here, so that an unknown word is named as such; none is caught below.
    app.require_subcommand(0, 1);

    std::string directory;
    CLI::App* list = app.add_subcommand("list", "Name, category, match name and version of each plug-in in DIR.");
    list->add_option("DIR", directory, "Directory holding .aex plug-ins")->required();

    std::string pluginPath;
    CLI::App* info = app.add_subcommand("info", "Property list, about text and parameters of one plug-in.");
    info->add_option("PLUGIN", pluginPath, "The plug-in file (.aex)")->required();

    RenderOptions render;
    CLI::App* renderCommand = app.add_subcommand("render", "Renders INPUT through the plug-in into OUTPUT.");
    renderCommand->add_option("PLUGIN", render.plugin, "The plug-in file (.aex)")->required();
    renderCommand->add_option("INPUT", render.input, "The input frame (PNG)")->required();
    renderCommand->add_option("OUTPUT", render.output,
                              "The output frame (PNG); with several frames, NAME_0000.png and so on")
        ->required();
    renderCommand->add_option("--set", render.settings, "A parameter's value, NAME=VALUE (NAME or group/NAME or id)");
    renderCommand->add_option("--layer", render.layers, "A layer parameter's image, NAME=FILE.png");
    renderCommand->add_option("--time", render.seconds, "Time of the first frame in seconds (default 0)");
    renderCommand->add_option("--fps", render.fps, "Frames per second, the time scale (default 30)")
        ->check(CLI::Range(1, 1000));
    renderCommand->add_option("--depth", render.depth, "Bits per channel of the frames: 8, 16 or 32 (default 8)")
        ->check(CLI::IsMember({8, 16, 32}));
    renderCommand->add_option("--frames", render.frames, "Number of consecutive frames (default 1)")
        ->check(CLI::Range(1, 100000));
    renderCommand->add_option("--threads", render.threads, "Render threads sending the frames (default 1)")
        ->check(CLI::Range(1, 64));

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return 0;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return 0;
    } catch (const CLI::ParseError& error) {
        err << "kxhost: " << sentence(error.what()) << " See kxhost --help.\n";
        return kFailure;
    }

    if (app.get_subcommands().empty()) {
        err << "kxhost: A subcommand is required (list, info or render). See kxhost --help.\n";
        return kFailure;
    }
    try {
        if (list->parsed()) {
            return listPlugins(directory, out, err);
        }
        if (renderCommand->parsed()) {
            return renderFrames(render, out, err);
        }
        return showInfo(pluginPath, out, err);
    } catch (const PluginError& error) {
        err << "kxhost: " << error.what() << '\n';
    } catch (const HostError& error) {
        err << "kxhost: " << error.what() << '\n';
    } catch (const PngError& error) {
        err << "kxhost: " << sentence(error.what()) << '\n';
    } catch (const std::exception& error) {
        err << "kxhost: " << sentence(error.what()) << '\n';
    }
    return kFailure;
}

} // namespace kxhost
