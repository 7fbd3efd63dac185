/*
 * Implements the command line of the kxhost tool: runTool() parses the arguments, hands over to
 * listPlugins(), showInfo() or renderFrames(), and turns exceptions into a message on the error
 * stream and an exit code. Both commands that run a plug-in send it the about command, global
 * set-up, parameter set-up and global set-down in that order, with rendering before the set-down.
 * A command error stops the sequence and is reported through a local `failed` lambda, after the
 * warnings the Host has gathered. renderFrames() checks the user's arguments and reads the images
 * before it loads the plug-in, and writes files only once all frames have rendered without error.
 */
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
#include <filesystem>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace kxhost {

namespace {

// Covers bad arguments, thrown errors, rejected files in `list` and a plug-in command that fails
// in `info`.
constexpr int kFailure = 1;
constexpr int kPluginFailure = 2;  // render: a command the plug-in failed

using Row = std::vector<std::string>;

// Needs two passes, as a column's width is known only after all rows are seen. Rows may differ in
// length. A cell is padded to its column's width plus two blanks, so "ab" in a column of width 4
// gets 4 blanks; the last cell of a row gets none, which keeps lines free of trailing blanks.
// Widths count bytes, not characters.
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

// An empty cell would make the columns after it hard to tell apart.
std::string orDash(const std::string& text) { return text.empty() ? "-" : text; }

std::string hexWord(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", value);
    return text;
}

// Catches PluginError per file, so one bad plug-in does not hide the others: it is reported, the
// rest are still listed and the exit code becomes 1. A directory without plug-ins counts as
// success.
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
    // The heading row is always there, so a size of 1 means that every file was rejected.
    if (rows.size() > 1) {
        printTable(out, rows, "");
    }
    return rejected == 0 ? 0 : kFailure;
}

// Call it after the last plug-in command that is going to run, since it prints the violations
// recorded up to that moment.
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
    // PF_Err_NONE is 0, so the branch is taken for errors alone; the same form is used for the
    // commands below.
    if (const PF_Err error = host.about()) {
        return failed("about command", error);
    }
    out << "\nAbout:\n";
    std::string about = host.aboutText();
    // Either a carriage return or a newline ends a line. The <= lets an empty text, or one ending
    // in a line break, still print a last empty line; substr() accepts a start equal to the size.
    // Without a further break, `end` is npos and the huge count is cut to the rest of the text.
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
        // The name is a fixed-size array that may be filled to its last byte, so the length is
        // bounded instead of trusting a terminating zero.
        const std::string name(param.def.name, strnlen(param.def.name, sizeof param.def.name));
        rows.push_back({std::to_string(param.def.uu.id), orDash(name), kindName(param.def.param_type),
                        rangeText(param), defaultText(param)});
    }
    printTable(out, rows, "  ");
    // The set-down runs before the warnings are printed, so that violations it causes are
    // included; its own error is reported after them.
    const PF_Err setDown = host.globalSetdown();
    printWarnings(host, err);
    if (setDown != PF_Err_NONE) {
        err << "kxhost: " << path << ": the plug-in's global set-down failed with error " << setDown << ".\n";
        return kFailure;
    }
    return 0;
}

// Filled by the command-line parser, which also enforces the ranges of fps, depth, frames and
// threads. The time and the NAME=VALUE texts are checked in renderFrames().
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

// Splits at the first equals sign, so a value may contain more of them: "a=b=c" gives "a" and
// "b=c". An empty name is refused, an empty value is not. `option` is the option's name without
// its dashes.
std::pair<std::string, std::string> splitAssignment(const std::string& text, const char* option)
{
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw HostError(std::string("--") + option + " takes NAME=VALUE, not \"" + text + "\".");
    }
    return {text.substr(0, equals), text.substr(equals + 1)};
}

// OUTPUT read as a pattern: "%%" is a percent sign and one "%d", "%4d" or "%04d" stands for
// the frame index. Parsed here rather than handed to printf, since the text is the user's.
class OutputPattern {
public:
    static constexpr int kMaxWidth = 32;

    OutputPattern(const std::string& text, int frames)
    {
        const auto refuse = [&](const std::string& why) {
            throw HostError("OUTPUT \"" + text + "\" " + why +
                            " (a frame number is %d, %4d or %04d; %% is a percent sign).");
        };
        // Literal text goes to before_ until the frame number is met and to after_ from then on.
        std::string* part = &before_;
        for (std::size_t at = 0; at < text.size(); ++at) {
            if (text[at] != '%') {
                *part += text[at];
                continue;
            }
            if (at + 1 < text.size() && text[at + 1] == '%') {
                *part += '%';
                ++at;
                continue;
            }
            std::size_t end = at + 1;
            while (end < text.size() && text[end] >= '0' && text[end] <= '9') {
                ++end;
            }
            if (end >= text.size() || text[end] != 'd') {
                // Shows the conversion up to its letter, as printf would read it.
                std::size_t letter = end;
                // Steps over flags, digits and length modifiers so that the message can quote the
                // whole conversion: "%-5s" is shown in full instead of as "%-". At the end of the
                // text substr() cuts the length, which leaves just "%" for a lone sign.
                while (letter < text.size() && std::strchr("-+ #.'*hlLqjzt0123456789", text[letter]) != nullptr) {
                    ++letter;
                }
                const std::string conversion = text.substr(at, letter + 1 - at);
                refuse(conversion == "%" ? "ends in a lone \"%\""
                                         : "holds \"" + conversion + "\", which is not a frame number");
            }
            if (numbered_) {
                refuse("holds more than one frame number");
            }
            // For "%04d" the digits are "04": the leading zero selects zero padding and the width
            // is "4". For "%0d" no digit other than zero is found, so min() turns npos into the
            // end and the width is empty, meaning no padding.
            const std::string digits = text.substr(at + 1, end - at - 1);
            zeroPad_ = digits.starts_with('0');
            const std::string width = digits.substr(std::min(digits.find_first_not_of('0'), digits.size()));
            // The length test comes first because std::stoi throws on a number too large for int;
            // two digits cannot overflow. A width of 32 passes and 33 is refused.
            if (width.size() > 2 || (!width.empty() && std::stoi(width) > kMaxWidth)) {
                refuse("pads the frame number to more than " + std::to_string(kMaxWidth) + " characters");
            }
            width_ = width.empty() ? 0 : std::stoi(width);
            numbered_ = true;
            part = &after_;
            // Leaves `at` on the 'd', which the loop's increment then skips.
            at = end;
        }
        // Without a number all frames would get the same path and overwrite each other.
        if (frames > 1 && !numbered_) {
            refuse("holds no frame number, which --frames " + std::to_string(frames) + " needs");
        }
    }

    // The width is a minimum: under "%04d" frame 7 gives "0007" and frame 12345 stays "12345".
    // "%4d" pads with blanks.
    std::string path(int frame) const
    {
        if (!numbered_) {
            return before_;
        }
        std::string number = std::to_string(frame);
        if (number.size() < static_cast<std::size_t>(width_)) {
            number.insert(0, static_cast<std::size_t>(width_) - number.size(), zeroPad_ ? '0' : ' ');
        }
        return before_ + number + after_;
    }

private:
    std::string before_;
    std::string after_;
    bool numbered_ = false;
    bool zeroPad_ = false;
    int width_ = 0;
};

// A host renders an effect in the deepest of the depths asked for that the effect declares.
PixelDepth depthFor(PixelDepth asked, const GlobalOutput& global)
{
    // The order of the two tests matters: a float request that falls back to 16 bits is tested
    // again and can fall on to 8. An effect declaring float but not deep colour keeps a float
    // request, yet gets 8 bits when 16 are asked for.
    if (asked == PixelDepth::Float && (global.outFlags2 & PF_OutFlag2_FLOAT_COLOR_AWARE) == 0) {
        asked = PixelDepth::Sixteen;
    }
    if (asked == PixelDepth::Sixteen && (global.outFlags & PF_OutFlag_DEEP_COLOR_AWARE) == 0) {
        asked = PixelDepth::Eight;
    }
    return asked;
}

// "\rframe K/N" as frames finish, from any render thread, and the closing newline.
class Progress {
public:
    Progress(std::ostream& err, bool shown, int frames) : err_(err), shown_(shown), frames_(frames) {}
    // Also runs when rendering throws, so the error message starts on a line of its own. done_
    // stays 0 while progress is hidden, and then nothing is written.
    ~Progress()
    {
        if (done_ > 0) {
            err_ << '\n' << std::flush;
        }
    }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    void frameDone()
    {
        if (!shown_) {
            return;
        }
        // Guards both the counter and the stream, so counts appear in rising order and lines from
        // different threads do not mix.
        const std::lock_guard lock(mutex_);
        err_ << "\rframe " << ++done_ << '/' << frames_ << std::flush;
    }

private:
    std::ostream& err_;
    const bool shown_;
    const int frames_;
    std::mutex mutex_;
    int done_ = 0;
};

int renderFrames(const RenderOptions& options, bool errIsTerminal, std::ostream& out, std::ostream& err)
{
    const OutputPattern pattern(options.output, options.frames);
    std::vector<std::string> paths;
    std::filesystem::path checked;
    for (int frame = 0; frame < options.frames; ++frame) {
        paths.push_back(pattern.path(frame));
        const std::filesystem::path folder = std::filesystem::path(paths.back()).parent_path();
        // Consecutive frames mostly share a folder, so an unchanged one is not looked up again. A
        // bare file name has an empty parent, which equals the initial value of `checked` and so
        // passes; is_directory() would be false for it. A pattern may number the folder too, hence
        // the check per frame.
        if (folder != checked && !std::filesystem::is_directory(folder)) {
            throw HostError("Cannot write \"" + paths.back() + "\": there is no folder " + folder.string() + ".");
        }
        checked = folder;
    }
    // Snaps the time to a whole frame: 0.51 s at 30 fps is 15.3 and becomes frame 15.
    const double start = std::round(options.seconds * options.fps);
    // Must precede the cast to int32_t further down, as converting an infinite, NaN or too large
    // double is undefined. Adding the frame count keeps the last frame's time in range as well.
    if (!std::isfinite(start) || start < 0 || start + options.frames > INT32_MAX) {
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%g", options.seconds);
        throw HostError(std::string("--time ") + seconds + " lies outside the times the host can give.");
    }
    std::vector<std::pair<std::string, std::string>> settings;
    for (const std::string& setting : options.settings) {
        settings.push_back(splitAssignment(setting, "set"));
    }
    // Kept as images for now: the pixel depth they are converted to is known only after the
    // plug-in's global set-up.
    std::vector<std::pair<std::string, PngImage>> layerImages;
    for (const std::string& assignment : options.layers) {
        auto [name, file] = splitAssignment(assignment, "layer");
        layerImages.emplace_back(std::move(name), PngImage::read(file));
    }
    const PngImage inputImage = PngImage::read(options.input);

    Host host(Plugin::load(options.plugin, true));
    // Differs from the lambda in showInfo() by its exit code, kPluginFailure, and by `detail`,
    // which goes in before the full stop.
    const auto failed = [&](const std::string& what, PF_Err error, const std::string& detail = {}) {
        printWarnings(host, err);
        err << "kxhost: " << options.plugin << ": the plug-in's " << what << " failed with error " << error << detail
            << ".\n";
        return kPluginFailure;
    };
    if (const PF_Err error = host.about()) {
        return failed("about command", error);
    }
    if (const PF_Err error = host.globalSetup()) {
        return failed("global set-up", error);
    }
    // Dereferenced without a test because the option parser lets through 8, 16 and 32 alone.
    const PixelDepth asked = *depthFromBits(options.depth);
    // Has to follow global set-up, which is where the effect's output flags come from.
    const PixelDepth depth = depthFor(asked, host.globalOutput());
    if (depth != asked) {
        const bool noDeep = depth == PixelDepth::Eight;
        const bool noFloat = asked == PixelDepth::Float;
        // The three possible falls read "deep or float" for 32 to 8, "float" for 32 to 16 and
        // "deep" for 16 to 8.
        err << "kxhost: note: " << host.plugin().properties().name() << " declares no "
            << (noDeep && noFloat ? "deep or float" : noFloat ? "float" : "deep") << " colour support, so it renders "
            << bitsPerChannel(depth) << "-bit frames.\n";
    }
    if (const PF_Err error = host.paramsSetup()) {
        return failed("parameter set-up", error);
    }
    ParameterStore& params = host.parameters();
    // Names can be looked up only once parameter set-up has run. Settings are applied in
    // command-line order, then the layers.
    for (const auto& [name, value] : settings) {
        params.setFromText(name, value);
    }
    for (const auto& [name, image] : layerImages) {
        const int index = params.resolve(name);
        params.set(params.byIndex(index)->def.uu.id, std::make_shared<const World>(worldFromImage(image, depth)));
    }

    const World input = worldFromImage(inputImage, depth);
    std::vector<FrameRequest> requests;
    for (int frame = 0; frame < options.frames; ++frame) {
        // Times count in units of 1/fps seconds: with a start of 15 at 30 fps, frame 2 is at 17/30
        // s. The range check on `start` keeps the sum from overflowing.
        const FrameTime time{static_cast<int32_t>(start) + frame, 1, static_cast<uint32_t>(options.fps)};
        requests.emplace_back(input, time);
    }
    std::vector<FrameResult> results;
    {
        // Lives in a block of its own so that its closing newline comes before any failure message
        // or "Wrote" line.
        Progress progress(err, errIsTerminal, options.frames);
        // A single thread renders here, on the calling thread. A failed frame does not end this
        // loop; errors are looked at afterwards.
        if (options.threads == 1) {
            for (const FrameRequest& request : requests) {
                results.push_back(host.renderFrame(request));
                progress.frameDone();
            }
        } else {
            // The results are matched by index with `paths` and `requests` below, so they must
            // come back in request order. The callback may run on several threads at once, which
            // Progress allows for.
            results = host.renderFrames(requests, options.threads, [&] { progress.frameDone(); });
        }
    }
    // A separate pass ahead of the writing, so that one failed frame means no files at all instead
    // of a sequence with a gap. The failed frame with the lowest index is the one reported.
    for (std::size_t frame = 0; frame < results.size(); ++frame) {
        const FrameResult& result = results[frame];
        if (result.error() != PF_Err_NONE) {
            // An error in the pre-render names that stage, whatever `render` holds.
            const std::string command = result.preRender != PF_Err_NONE ? "smart pre-render" : "smart render";
            const std::string detail = result.render == PF_Err_OUT_OF_MEMORY
                                           ? " (out of memory: it cannot hold a frame of " + std::to_string(input.width()) +
                                                 " by " + std::to_string(input.height()) + " pixels)"
                                           : "";
            return failed(command + " of frame " + std::to_string(frame), result.error(), detail);
        }
    }
    for (std::size_t frame = 0; frame < results.size(); ++frame) {
        // A write that throws ends the command here, with the files of earlier frames left in
        // place.
        imageFromWorld(results[frame].output).write(paths[frame]);
        out << "Wrote " << paths[frame] << " (" << input.width() << " by " << input.height() << ", "
            << bitsPerChannel(depth) << "-bit, frame at " << requests[frame].time.value << "/" << options.fps
            << " s).\n";
    }
    // The frames are already on disk by now, so a failure here returns 2 although the output is
    // complete.
    if (const PF_Err error = host.globalSetdown()) {
        return failed("global set-down", error);
    }
    printWarnings(host, err);
    return 0;
}

} // namespace

int runTool(int argc, const char* const* argv, std::ostream& out, std::ostream& err, bool errIsTerminal)
{
    CLI::App app{"Stand-in compositing host: lists, inspects and runs effect plug-ins.", "kxhost"};
    // At most one here, so that an unknown word is named as such; none is caught below.
    app.require_subcommand(0, 1);

    // The options store into these locals by reference while parsing, so they have to be declared
    // outside the parse and stay alive through it.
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
                              "The output frame (PNG; 8-bit from 8-bit frames, 16-bit otherwise), a pattern: "
                              "one %d, %4d or %04d is the frame's index counted from 0 (out_%04d.png gives "
                              "out_0000.png, out_0001.png, ...), needed with --frames above 1; %% is a percent sign")
        ->required();
    // Bound to a vector, so the option can be repeated.
    renderCommand->add_option("--set", render.settings, "A parameter's value, NAME=VALUE (NAME or group/NAME or id)");
    renderCommand->add_option("--layer", render.layers, "A layer parameter's image, NAME=FILE.png");
    // Has no range check here because the limit depends on --fps and --frames together;
    // renderFrames() tests it.
    renderCommand->add_option("--time", render.seconds, "Time of the first frame in seconds (default 0)");
    renderCommand->add_option("--fps", render.fps, "Frames per second, the time scale (default 30)")
        ->check(CLI::Range(1, 1000));
    renderCommand->add_option("--depth", render.depth,
                              "Bits per channel of the frames: 8, 16 or 32 (default 8); a plug-in that declares "
                              "no deep (16) or float (32) colour gets the deepest frames it declares")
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

    // Needed because the parser was told to accept zero subcommands.
    if (app.get_subcommands().empty()) {
        err << "kxhost: A subcommand is required (list, info or render). See kxhost --help.\n";
        return kFailure;
    }
    try {
        if (list->parsed()) {
            return listPlugins(directory, out, err);
        }
        if (renderCommand->parsed()) {
            return renderFrames(render, errIsTerminal, out, err);
        }
        // One subcommand was parsed and it was neither of the other two, so it is `info`.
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
