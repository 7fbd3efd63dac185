// kx_bench: what frames of the nine plug-ins cost in the stand-in host, and what the
// kxhost tool adds by writing them.
//
// - With a plug-in: its frames at the size and depth asked for (1920x1080 8-bit by
//   default) with the typical settings of the table below (each overridable with --set):
//   first frame, steady-state median and peak memory. KX Gamma at 1920x1080 8-bit is also
//   held against the same frame's OpenGL work issued directly (DirectFrame): after warm-up
//   frames of each, the measured frames alternate between the two; the outputs must agree
//   within one level and match the gamma formula on opaque pixels. The ratio is the median
//   over neighbouring pairs of plug-in/direct frame times: the machine's load drifts more
//   than a pair lasts, so pairs compare like with like. PASS when it is at most 1.10.
// - Without one: each of the nine in turn, Gaussian Blur at scales 0, 6, 30 and 60 and
//   Bilateral Blur at 3, 15, 30 and 60 (each in a process of its own, so that its peak
//   memory is its own), then the tool's throughput (--tool).
// - --tool: `kxhost render --frames N` of KX Gamma at the size asked for, 8-bit, ms per
//   frame written to PNG (wall and processor time, start-up taken out by a one-frame run)
//   beside the same frames rendered in this process without writing, over several runs.
// - --tool-memory: peak memory of `kxhost render` of KX Super Glitch at 10 and at 200
//   frames, at 8, 16 and 32 bits.
// - --tool-4k: the tool's ms per frame written at 3840x2160 against 1920x1080, alternating.
//
// Exit status: 0 PASS, 1 FAIL (the direct-replay ratio), 2 the benchmark could not be run.

#include "bench/DirectContext.h"
#include "bench/DirectFrame.h"
#include "host/Host.h"
#include "host/ImageConversion.h"
#include "host/Plugin.h"

#include <CLI/CLI.hpp>

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

// Times plug-in frames in three settings: inside this process (runDirectComparison, runPlugin), in
// child processes running this same program (runAll), and in child processes running the separate
// tool (the runTool functions). main() turns the command line into Options, settles the
// allocator's behaviour before any frame is made, and picks one of these paths. In-process figures
// come from measure() and are gathered in a Series; those of children come from wait4 in
// runChild(). A child hands its result to runAll() as the tab-separated line that printSummary()
// writes, so writer and parser have to change together.
extern char** environ;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// The limit itself still passes, and it is held against the median of the pair ratios, not the
// ratio of the two medians.
constexpr double kRatioLimit = 1.10;
// What one plug-in's frames may take before their count is cut, and the fewest kept.
constexpr double kPluginBudgetMs = 20000;
constexpr int kFewestFrames = 5;
constexpr int kExitFail = 1;
constexpr int kExitError = 2;
// 8-bit layers between the passes: one level either way.
constexpr int kLevelTolerance = 1;

// What the command line asked for, with the defaults of a plain run. The gamma here is used by the
// direct comparison; the other runs take KX Gamma's value from the table or from the settings.
struct Options {
    std::string plugin;  // none: all nine
    int frames = 60;
    int warmup = 5;
    double gamma = 2.2;
    bool returnMemory = false;
    int depth = 8;
    int width = kWidth;
    int height = kHeight;
    std::vector<std::string> settings;  // NAME=VALUE, over the table's
    bool tool = false;
    bool toolMemory = false;
    bool toolSizes = false;
    int toolFrames = 60;
    int toolRuns = 3;
    std::string label;  // the summary line's name, when one run stands for a series
};

// Thrown when a run cannot give meaningful figures. main() catches it as a std::exception and
// exits with 2, which keeps it apart from a measured FAIL.
class BenchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Clock = std::chrono::steady_clock;

struct ProcessUsage {
    double milliseconds = 0;  // processor time of every thread (the driver's workers included)
    long pageFaults = 0;      // minor faults: fresh pages the process touched
};

// The totals run from the start of the process, so callers subtract two readings. User and system
// time are added: 1 s 500000 us of one and 250 ms of the other give 1750 ms.
ProcessUsage processUsage()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    return {ms(usage.ru_utime) + ms(usage.ru_stime), usage.ru_minflt};
}

// The calling thread's processor time: the driver's own share of a frame on this thread
// (uploads, conversions, allocations) and everything the host and the runtime add.
double threadMilliseconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// What one call of measure() saw, times in milliseconds. The processor time can exceed the wall
// time, because it adds up all threads of the process.
struct Sample {
    double wall = 0;
    double processor = 0;
    double mainThread = 0;
    double pageFaults = 0;
};

// The readings are nested: the wall clock is started last and stopped first, so the cost of the
// other readings stays out of the wall time. An exception from the work passes straight through
// and leaves no sample.
Sample measure(const std::function<void()>& work)
{
    const ProcessUsage usageStart = processUsage();
    const double threadStart = threadMilliseconds();
    const Clock::time_point start = Clock::now();
    work();
    const double wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const double thread = threadMilliseconds() - threadStart;
    const ProcessUsage usageEnd = processUsage();
    return {wall, usageEnd.milliseconds - usageStart.milliseconds, thread,
            static_cast<double>(usageEnd.pageFaults - usageStart.pageFaults)};
}

// Takes a copy because sorting reorders it and callers still need the original order, for instance
// to pair frames. The list must not be empty. {4, 1, 3} gives 3 and {4, 1, 3, 2} gives the mean of
// 2 and 3, 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

// A high-water mark: it does not fall when memory is freed, so the moment of the call decides
// which work it covers. Linux reports ru_maxrss in KiB, hence the division.
double peakMebibytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Ramps in red and green, a pattern in blue, opaque in the top three quarters and an alpha
// ramp (through 0) below, so that premultiplication and its undoing are exercised too.
kxhost::World makeInput()
{
    kxhost::World world(kWidth, kHeight, kxhost::PixelDepth::Eight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            PF_Pixel8& pixel = world.pixel8(x, y);
            // Rows 0 to 809 are opaque. Below them alpha follows x, from 0 at the left edge
            // through 127 at x = 959 to 255 at x = 1919. Colours are stored without being
            // multiplied by it.
            pixel.alpha = static_cast<std::uint8_t>(y < kHeight * 3 / 4 ? 255 : x * 255 / (kWidth - 1));
            pixel.red = static_cast<std::uint8_t>(x * 255 / (kWidth - 1));
            pixel.green = static_cast<std::uint8_t>(y * 255 / (kHeight - 1));
            pixel.blue = static_cast<std::uint8_t>((x ^ y) & 0xFF);
        }
    }
    return world;
}

// A byte view of a row, four bytes to a pixel with alpha first; checkOutputs() depends on that
// order.
const std::uint8_t* rowOf(const kxhost::World& world, int y)
{
    return reinterpret_cast<const std::uint8_t*>(world.row(y));
}

// The plug-in's output against the direct one, byte by byte; and on opaque pixels both
// against 255 * (c / 255)^gamma, so that two replays doing nothing cannot agree.
void checkOutputs(const kxhost::World& input, const kxhost::World& plugin, const std::vector<std::uint8_t>& direct,
                  double gamma)
{
    // The loops below use the fixed frame size for all three buffers, so an output of another
    // shape has to be turned away first.
    if (plugin.width() != kWidth || plugin.height() != kHeight || plugin.depth() != kxhost::PixelDepth::Eight) {
        throw BenchError("The plug-in's output is not a 1920 by 1080 8-bit frame.");
    }
    int worstDifference = 0;
    int worstReference = 0;
    long opaque = 0;
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* source = rowOf(input, y);
        const std::uint8_t* fromPlugin = rowOf(plugin, y);
        // The direct output is packed, 7680 bytes to a row, whereas the worlds are addressed
        // through their own row pointers.
        const std::uint8_t* fromDirect = direct.data() + static_cast<std::size_t>(y) * kWidth * 4;
        for (int x = 0; x < kWidth; ++x) {
            for (int channel = 0; channel < 4; ++channel) {
                const int i = x * 4 + channel;
                const int difference = std::abs(fromPlugin[i] - fromDirect[i]);
                // Testing the limit just when the worst value grows is enough: the worst kept so
                // far is at most one level, so any difference over the limit must exceed it and
                // get here.
                if (difference > worstDifference) {
                    worstDifference = difference;
                    if (difference > kLevelTolerance) {
                        throw BenchError("The plug-in and the direct replay disagree at pixel (" + std::to_string(x) +
                                         ", " + std::to_string(y) + ") channel " + std::to_string(channel) +
                                         ": plug-in " + std::to_string(fromPlugin[i]) + ", direct " +
                                         std::to_string(fromDirect[i]) + ".");
                    }
                }
            }
            // The plain gamma formula applies where alpha is 255. Other pixels also pass through
            // premultiplication and its undoing, so they are held to the comparison between the
            // two outputs alone.
            if (source[x * 4] != 255) {
                continue;
            }
            ++opaque;
            for (int channel = 0; channel < 4; ++channel) {
                // GLSL leaves pow(0, 0) undefined.
                if (gamma == 0.0 && channel != 0 && source[x * 4 + channel] == 0) {
                    continue;
                }
                // With gamma 2.2 a source level of 128 gives 255 * (128 / 255)^2.2 = 55.98,
                // rounded to 56, so 55 to 57 are accepted from either side. Alpha is expected to
                // stay 255 whatever the gamma.
                const double value = channel == 0 ? 255.0 : 255.0 * std::pow(source[x * 4 + channel] / 255.0, gamma);
                const int expected = static_cast<int>(std::lround(value));
                const int error = std::max(std::abs(fromPlugin[x * 4 + channel] - expected),
                                           std::abs(fromDirect[x * 4 + channel] - expected));
                if (error > kLevelTolerance) {
                    throw BenchError("Pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " +
                                     std::to_string(channel) + " should be " + std::to_string(expected) +
                                     ": plug-in " + std::to_string(fromPlugin[x * 4 + channel]) + ", direct " +
                                     std::to_string(fromDirect[x * 4 + channel]) + ".");
                }
                worstReference = std::max(worstReference, error);
            }
        }
    }
    std::printf("outputs agree:             worst difference %d level(s); %ld opaque pixels within %d level(s) "
                "of the formula\n",
                worstDifference, opaque, worstReference);
}

// Checks the one result it is given and the host's list of violations. Callers run it outside the
// timed calls, so its cost does not show in the figures. The frame error comes first, as it names
// the more direct cause.
void requireClean(const kxhost::Host& host, const kxhost::FrameResult& result)
{
    if (result.error() != PF_Err_NONE) {
        throw BenchError("The plug-in's frame failed with error " + std::to_string(result.error()) + ".");
    }
    const std::vector<std::string> violations = host.violations();
    if (!violations.empty()) {
        throw BenchError("The plug-in broke the host's contract: " + violations.front());
    }
}

// Per-frame figures of one kind of frame.
struct Series {
    std::vector<double> wall;
    std::vector<double> processor;
    std::vector<double> mainThread;
    std::vector<double> pageFaults;

    // One sample goes into all four lists at once, so index i means the same frame in each.
    // runDirectComparison() counts on this when it lines up frame i of both series.
    void add(const Sample& sample)
    {
        wall.push_back(sample.wall);
        processor.push_back(sample.processor);
        mainThread.push_back(sample.mainThread);
        pageFaults.push_back(sample.pageFaults);
    }
};

// What the stand-in host itself spends on the buffers of a frame, timed apart from frames:
// the output world it makes for every frame and the read-back handle the plug-in asks it
// for, both zero-filled by the host.
struct HostBufferCost {
    double outputWorld = 0;
    double readBackHandle = 0;
};

// Repeats the two buffer operations on their own and returns the median of each.
// runDirectComparison() subtracts their sum to show a ratio without the host's share.
HostBufferCost measureHostBuffers(kxhost::Host& host, int rounds)
{
    kxhost::Host::ServiceScope scope(host);
    SPBasicSuite* const basic = scope.basicSuite();
    const void* suite = nullptr;
    if (basic->AcquireSuite(kPFHandleSuite, 2, &suite) != 0 || suite == nullptr) {
        throw BenchError("The host gave no \"PF Handle Suite\" version 2.");
    }
    // Gives the suite back on every way out, including the throw for a refused handle. Being
    // declared after the service scope, it is destroyed before it, while the basic suite is still
    // in scope.
    struct Release {
        SPBasicSuite* basic;
        ~Release() { basic->ReleaseSuite(kPFHandleSuite, 2); }
    } release{basic};
    const auto& handles = *static_cast<const PF_HandleSuite2*>(suite);
    const std::uint64_t frameBytes = std::uint64_t{kWidth} * kHeight * 4;

    std::vector<double> worlds;
    std::vector<double> readBacks;
    for (int round = 0; round < rounds; ++round) {
        // The world is made and destroyed inside the timed call, so the figure holds the freeing
        // as well as the zero-filling.
        worlds.push_back(measure([] { const kxhost::World output(kWidth, kHeight, kxhost::PixelDepth::Eight); }).wall);
        readBacks.push_back(measure([&] {
                                // The whole life of a handle is timed: made, locked, unlocked and
                                // disposed of. Its size is that of a packed 8-bit frame, 1920 *
                                // 1080 * 4 = 8294400 bytes.
                                PF_Handle handle = handles.host_new_handle(frameBytes);
                                if (handle == nullptr) {
                                    throw BenchError("The host refused a read-back handle.");
                                }
                                handles.host_lock_handle(handle);
                                handles.host_unlock_handle(handle);
                                handles.host_dispose_handle(handle);
                            }).wall);
    }
    return {median(worlds), median(readBacks)};
}

// Keeps freed memory in the process. Otherwise the C library hands the driver's 33 MB
// frame buffers back to the kernel at times and the next frame faults 8100 fresh pages in
// (some 30 ms on this machine): a cost that falls on either kind of frame at random and
// drowns the difference being measured. False when the allocator takes no such settings
// (a sanitizer's allocator does not).
bool keepFreedMemory()
{
    constexpr int kMmapThreshold = 256 << 20;  // above every buffer of a 1920x1080 frame
    constexpr int kTrimThreshold = 1 << 30;
    // mallopt returns 1 on success. Blocks below the first threshold (256 MiB) come from the heap
    // instead of their own mapping, and the second lets up to 1 GiB of free heap stay before it is
    // trimmed. If the first setting is refused the second is not tried.
    return mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1 && mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
}

// Drops the folder and the last extension: "/plugins/KXGamma.aex" gives "KXGamma", the form used
// by the table of typical settings and by the choice of the direct comparison.
std::string baseName(const std::string& path)
{
    return std::filesystem::path(path).stem().string();
}

// The line the run without a plug-in gathers into its table.
void printSummary(const Options& options, double first, double median, double peak)
{
    // The label wins over the file name, so that several runs of one plug-in at different scales
    // get rows of their own. The line has five fields, with the median ahead of the first frame;
    // runAll() splits it at the tabs and prints the fields in that order.
    const std::string name = options.label.empty() ? baseName(options.plugin) : options.label;
    std::printf("summary\t%s\t%.2f\t%.2f\t%.1f\n", name.c_str(), median, first, peak);
}

// Runs the plug-in's first and warm-up frames, then those of the direct replay, then the measured
// pairs. Checks and the timing of the host's buffers come after the pairs, so they do not disturb
// them.
int runDirectComparison(const Options& options)
{
    const kxhost::World input = makeInput();
    kxhost::Host host(kxhost::Plugin::load(options.plugin, true));
    if (const PF_Err error = host.startUp(); error != PF_Err_NONE) {
        throw BenchError("The plug-in's start-up failed with error " + std::to_string(error) + ".");
    }
    char gammaText[32];
    // Seventeen significant digits are enough to carry a double through text unchanged, so the
    // plug-in starts from the same value that is narrowed to float for the direct replay.
    std::snprintf(gammaText, sizeof gammaText, "%.17g", options.gamma);
    host.parameters().setFromText("Gamma Value", gammaText);
    const float gamma = static_cast<float>(options.gamma);
    const kxhost::FrameRequest request(input);

    kxhost::FrameResult pluginResult;
    const auto pluginFrame = [&] { pluginResult = host.renderFrame(request); };
    const double pluginFirst = measure(pluginFrame).wall;
    requireClean(host, pluginResult);
    for (int frame = 0; frame < options.warmup; ++frame) {
        pluginFrame();
    }
    requireClean(host, pluginResult);
    // Read before the direct context exists. The peak cannot go down again, so a later reading
    // would charge the replay's memory to the plug-in.
    const double pluginPeak = peakMebibytes();

    const kxbench::DirectContext context;
    kxbench::DirectFrame direct(context, kWidth, kHeight);
    std::vector<std::uint8_t> directOutput;
    const auto directFrame = [&] { direct.render(rowOf(input, 0), input.rowbytes(), gamma, directOutput); };
    const double directFirst = measure(directFrame).wall;
    for (int frame = 0; frame < options.warmup; ++frame) {
        directFrame();
    }

    // Pairs of neighbouring frames see the same load on the machine; ABBA order cancels
    // what one kind of frame leaves behind for the next (caches, the allocator's state).
    Series plugin;
    Series replay;
    std::vector<double> pairRatios;
    for (int frame = 0; frame < options.frames; ++frame) {
        Sample p;
        Sample d;
        // The order over four frames is plug-in first, direct first, direct first, plug-in first,
        // so each kind leads twice. A count that is not a multiple of four can leave a small
        // surplus: with 5 frames the plug-in leads three times.
        if (frame % 4 == 0 || frame % 4 == 3) {
            p = measure(pluginFrame);
            d = measure(directFrame);
        } else {
            d = measure(directFrame);
            p = measure(pluginFrame);
        }
        plugin.add(p);
        replay.add(d);
        pairRatios.push_back(p.wall / d.wall);
    }
    // The results still held here are those of the last measured frames; they are checked once,
    // outside the timing.
    requireClean(host, pluginResult);
    checkOutputs(input, pluginResult.output, directOutput, options.gamma);
    const HostBufferCost hostBuffers = measureHostBuffers(host, options.frames);
    const double hostCost = hostBuffers.outputWorld + hostBuffers.readBackHandle;
    std::vector<double> pairRatiosWithoutHostBuffers;
    for (std::size_t i = 0; i < pairRatios.size(); ++i) {
        // Takes the same median host cost from each plug-in time. With 12 ms against 10 ms and a
        // host cost of 1 ms the pair's ratio goes from 1.2 to 1.1. This figure is printed for
        // information and does not decide the verdict.
        pairRatiosWithoutHostBuffers.push_back((plugin.wall[i] - hostCost) / replay.wall[i]);
    }

    const double pluginMedian = median(plugin.wall);
    const double directMedian = median(replay.wall);
    const double ratio = median(pairRatios);
    const auto [pluginMin, pluginMax] = std::minmax_element(plugin.wall.begin(), plugin.wall.end());
    const auto [directMin, directMax] = std::minmax_element(replay.wall.begin(), replay.wall.end());
    std::printf("samples per pixel:         %d\n", direct.samples());
    std::printf("plug-in first frame:       %.2f ms\n", pluginFirst);
    std::printf("plug-in steady median:     %.2f ms (min %.2f, max %.2f)\n", pluginMedian, *pluginMin, *pluginMax);
    std::printf("direct first frame:        %.2f ms\n", directFirst);
    std::printf("direct steady median:      %.2f ms (min %.2f, max %.2f)\n", directMedian, *directMin, *directMax);
    std::printf("processor time per frame:  plug-in %.2f ms (main thread %.2f), direct %.2f ms (main thread %.2f)\n",
                median(plugin.processor), median(plugin.mainThread), median(replay.processor),
                median(replay.mainThread));
    std::printf("page faults per frame:     plug-in %.0f, direct %.0f (medians)\n", median(plugin.pageFaults),
                median(replay.pageFaults));
    std::printf("peak memory (ru_maxrss):   %.1f MiB after the plug-in's frames, %.1f MiB for the whole run\n",
                pluginPeak, peakMebibytes());
    std::printf("stand-in host's buffers:   output world %.2f ms, read-back handle %.2f ms a frame, both "
                "zero-filled (timed apart)\n",
                hostBuffers.outputWorld, hostBuffers.readBackHandle);
    std::printf("ratio plug-in/direct:      %.3f, median of %d neighbouring pairs (ratio of the medians %.3f; "
                "%.3f without the host's buffers); limit %.2f\n",
                ratio, options.frames, pluginMedian / directMedian, median(pairRatiosWithoutHostBuffers), kRatioLimit);
    const bool pass = ratio <= kRatioLimit;
    std::printf("%s\n", pass ? "PASS" : "FAIL");
    // Printed on a FAIL too, so that the table of the run over all plug-ins still shows the
    // figures.
    printSummary(options, pluginFirst, pluginMedian, pluginPeak);
    return pass ? 0 : kExitFail;
}


// ---- Any of the nine with typical settings ----

struct Typical {
    const char* plugin;  // file name without .aex
    std::vector<std::pair<std::string, std::string>> settings;
    const char* layer = nullptr;  // NAME=sample picture, for an effect that needs one
};

// Settings a user would pick for a look, not the neutral defaults (which let some effects
// skip their work).
const std::vector<Typical>& typicalSettings()
{
    // A function-local static is built on first use and lasts to the end of the program, which
    // keeps the pointers from typicalFor() valid. Values are text in the form --set takes, so both
    // go through the same call.
    static const std::vector<Typical> table = {
        {"KXGaussianBlur", {{"Blur Scale", "6"}}},
        {"KXLookUpImage", {{"Look Up Type", "8x8"}, {"Intensity", "80"}}, "Look Up Layer=lut_8x8_512.png"},
        {"KXHueAndSaturation", {{"Hue Value", "40"}, {"Saturation", "0.8"}}},
        {"KXContrast", {{"Contrast Value", "1.5"}, {"Brightness Value", "10"}}},
        {"KXVignette", {{"Start", "20"}, {"End", "80"}}},
        {"KXGamma", {{"Gamma Value", "2.2"}}},
        {"KXBilateralBlur", {{"Blur Scale", "15"}}},
        {"KXChannelShift", {{"Channel Order", "GBR"}, {"Shift Angle", "30"}, {"Shift Distance", "20"}}},
        {"KXSuperGlitch", {{"Glitch Type", "Bad TV"}, {"Speed", "1"}}},
    };
    return table;
}

// Matches on the file name without folder and extension. Returns null for a plug-in that is not in
// the table, which then runs with its defaults and any --set values.
const Typical* typicalFor(const std::string& plugin)
{
    for (const Typical& typical : typicalSettings()) {
        if (baseName(plugin) == typical.plugin) {
            return &typical;
        }
    }
    return nullptr;
}

// The deepest of the depths asked for that the effect declares, as a host picks it.
kxhost::PixelDepth depthFor(kxhost::PixelDepth asked, const kxhost::GlobalOutput& global)
{
    // The two tests form a cascade and their order matters: a request for float that falls to 16
    // bits is tested again by the second and can fall on to 8. A plug-in that declares float but
    // not deep colour still gets float when asked for it.
    if (asked == kxhost::PixelDepth::Float && (global.outFlags2 & PF_OutFlag2_FLOAT_COLOR_AWARE) == 0) {
        asked = kxhost::PixelDepth::Sixteen;
    }
    if (asked == kxhost::PixelDepth::Sixteen && (global.outFlags & PF_OutFlag_DEEP_COLOR_AWARE) == 0) {
        asked = kxhost::PixelDepth::Eight;
    }
    return asked;
}

// makeInput's pattern at any size and depth.
kxhost::World makeInput(int width, int height, kxhost::PixelDepth depth)
{
    kxhost::World world(width, height, depth);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Dividing by the size less one makes the ramps reach exactly 1.0 at the far edge. It
            // also needs at least two pixels each way, which parseSize() sees to for sizes from
            // the command line.
            const float alpha = y < height * 3 / 4 ? 1.0f : static_cast<float>(x) / static_cast<float>(width - 1);
            world.setArgb(x, y,
                          {alpha, static_cast<float>(x) / static_cast<float>(width - 1),
                           static_cast<float>(y) / static_cast<float>(height - 1), static_cast<float>((x ^ y) & 0xFF) / 255.0f});
        }
    }
    return world;
}

// Gathers the table's values, then appends those of --set, and applies them in that order. A name
// given in both is thus set twice and the later value stands, and the printed list shows both.
void applySettings(kxhost::Host& host, const Options& options, kxhost::PixelDepth depth)
{
    const Typical* typical = typicalFor(options.plugin);
    std::vector<std::pair<std::string, std::string>> settings;
    if (typical != nullptr) {
        settings = typical->settings;
        if (typical->layer != nullptr) {
            // The text before '=' names the parameter and the rest is a file in the samples
            // folder: "Look Up Layer=lut_8x8_512.png". The name is resolved to an index, and the
            // index to the id under which the picture is set. The picture is read at the depth of
            // the frames.
            const std::string layer = typical->layer;
            const std::size_t equals = layer.find('=');
            const std::string file = std::string(KX_BENCH_SAMPLES) + "/" + layer.substr(equals + 1);
            const int index = host.parameters().resolve(layer.substr(0, equals));
            host.parameters().set(host.parameters().byIndex(index)->def.uu.id,
                                  std::make_shared<const kxhost::World>(kxhost::readWorld(file, depth, 1u << 30)));
        }
    }
    for (const std::string& setting : options.settings) {
        const std::size_t equals = setting.find('=');
        // The name may not be empty, but the value may. The first '=' is the divider, so further
        // ones belong to the value.
        if (equals == std::string::npos || equals == 0) {
            throw BenchError("--set takes NAME=VALUE, not \"" + setting + "\".");
        }
        settings.emplace_back(setting.substr(0, equals), setting.substr(equals + 1));
    }
    std::string shown;
    for (const auto& [name, value] : settings) {
        host.parameters().setFromText(name, value);
        shown += (shown.empty() ? "" : ", ") + name + "=" + value;
    }
    std::printf("settings:                  %s\n", shown.empty() ? "the defaults" : shown.c_str());
}

// Times any plug-in without a yardstick, so it reports figures and gives no verdict on them: it
// returns 0 unless something throws.
int runPlugin(const Options& options)
{
    kxhost::Host host(kxhost::Plugin::load(options.plugin, true));
    if (const PF_Err error = host.startUp(); error != PF_Err_NONE) {
        throw BenchError("The plug-in's start-up failed with error " + std::to_string(error) + ".");
    }
    // Dereferenced without a test because the command line admits just 8, 16 and 32.
    const kxhost::PixelDepth asked = *kxhost::depthFromBits(options.depth);
    const kxhost::PixelDepth depth = depthFor(asked, host.globalOutput());
    if (depth != asked) {
        std::printf("note:                      the plug-in declares no %d-bit frames; it renders %d-bit ones\n",
                    options.depth, kxhost::bitsPerChannel(depth));
    }
    applySettings(host, options, depth);
    const kxhost::World input = makeInput(options.width, options.height, depth);
    // Not const, because the measured loop moves its time forward; the lambda below refers to this
    // object and so renders with the new time.
    kxhost::FrameRequest request(input);
    kxhost::FrameResult result;
    const auto frame = [&] { result = host.renderFrame(request); };
    const double first = measure(frame).wall;
    requireClean(host, result);
    // Wide radii take seconds a frame: fewer frames then, so that a run stays in minutes.
    int warmup = options.warmup;
    int frames = options.frames;
    if (first * (warmup + frames) > kPluginBudgetMs) {
        warmup = std::min(warmup, 1);
        // The first frame serves as the estimate. At 2000 ms, 5 + 60 frames would take 130 s, so
        // one warm-up and 20000 / 2000 = 10 measured frames remain; at 8000 ms the quotient 2 is
        // raised to 5. The inner min keeps the lower bound from passing the upper one when fewer
        // than five frames were asked for.
        frames = std::clamp(static_cast<int>(kPluginBudgetMs / first), std::min(frames, kFewestFrames), frames);
        std::printf("note:                      %d measured frames after %d warm-up, as a frame takes %.0f ms\n",
                    frames, warmup, first);
    }
    for (int warm = 0; warm < warmup; ++warm) {
        frame();
    }
    Series series;
    for (int measured = 0; measured < frames; ++measured) {
        request.time.value = measured;  // effects that move with time do their work every frame
        series.add(measure(frame));
    }
    // Looks at the last frame and at the violations, after the timed loop, before any figure is
    // printed.
    requireClean(host, result);
    const double steady = median(series.wall);
    const auto [least, most] = std::minmax_element(series.wall.begin(), series.wall.end());
    std::printf("first frame:               %.2f ms\n", first);
    std::printf("steady median:             %.2f ms (min %.2f, max %.2f)\n", steady, *least, *most);
    std::printf("processor time per frame:  %.2f ms (main thread %.2f), %.0f page faults (medians)\n",
                median(series.processor), median(series.mainThread), median(series.pageFaults));
    std::printf("peak memory (ru_maxrss):   %.1f MiB\n", peakMebibytes());
    printSummary(options, first, steady, peakMebibytes());
    return 0;
}

// ---- Child processes ----

struct ChildRun {
    int status = -1;       // exit status, -1 when it did not exit
    double wall = 0;       // ms
    double processor = 0;  // ms, user and system, every thread
    double peak = 0;       // MiB
    long pageFaults = 0;   // minor faults
    std::string output;    // its standard output, when captured
};

// Runs `words` with standard error passed through and standard output captured (or sent
// to /dev/null), and measures it through wait4.
ChildRun runChild(const std::vector<std::string>& words, bool capture)
{
    // posix_spawn wants an array of writable strings ending in a null pointer. The entries point
    // into the copies, which must therefore stay alive and unchanged until the child has been
    // started.
    std::vector<char*> argv;
    std::vector<std::string> copies = words;
    for (std::string& word : copies) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    int ends[2] = {-1, -1};
    if (pipe(ends) != 0) {
        throw BenchError("No pipe for a child process.");
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // These actions are carried out in the child in the order they are added: standard output has
    // to be redirected before the pipe's own descriptors are closed.
    if (capture) {
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    const Clock::time_point start = Clock::now();
    pid_t child = -1;
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its copy of the write end. While any copy is open the read loop below
    // cannot see the end of the output and would wait for ever.
    close(ends[1]);
    // posix_spawn returns its error number directly, so that value and not errno goes into the
    // message. The read end is closed by hand before the throw.
    if (spawned != 0) {
        close(ends[0]);
        throw BenchError("Cannot run " + words.front() + ": " + std::strerror(spawned) + ".");
    }
    ChildRun run;
    char buffer[4096];
    // Captured output is shown as it arrives and also stored, so a long run can be followed.
    // Without capture the child holds no write end and the loop ends without reading anything.
    for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) > 0;) {
        run.output.append(buffer, static_cast<std::size_t>(got));
        std::fwrite(buffer, 1, static_cast<std::size_t>(got), stdout);
        std::fflush(stdout);
    }
    close(ends[0]);
    int status = 0;
    rusage usage{};
    // wait4 reports the usage of this one child, whereas getrusage for children would mix in the
    // earlier ones. The wall time runs from just before the spawn until the child has been
    // collected, so it includes process start-up.
    wait4(child, &status, 0, &usage);
    run.wall = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    const auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + t.tv_usec / 1e3; };
    run.processor = ms(usage.ru_utime) + ms(usage.ru_stime);
    run.peak = static_cast<double>(usage.ru_maxrss) / 1024.0;
    run.pageFaults = usage.ru_minflt;
    // A child ended by a signal has no exit status and gets -1, which callers treat as a failure.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string pluginPath(const char* name)
{
    return std::string(KX_BENCH_PLUGIN_DIR) + "/" + name + ".aex";
}

// The part of the command line that is the same for each child; runAll() adds the label, the
// settings and the memory option.
std::vector<std::string> sharedArguments(const Options& options)
{
    return {"--frames", std::to_string(options.frames),   "--warmup", std::to_string(options.warmup),
            "--depth",  std::to_string(options.depth),    "--size",
            std::to_string(options.width) + "x" + std::to_string(options.height)};
}

// Builds the list of runs, starts one child for each in turn, and prints a table from their
// summary lines at the end. A failing child does not stop the series.
int runAll(const Options& options)
{
    struct Entry {
        std::string plugin;
        std::vector<std::string> settings;
        std::string label;
    };
    std::vector<Entry> entries;
    for (const Typical& typical : typicalSettings()) {
        // Settings from the command line go to these nine runs; the entries of the two blur series
        // below carry nothing but their own scale.
        entries.push_back({pluginPath(typical.plugin), options.settings, typical.plugin});
    }
    for (const char* scale : {"0", "6", "30", "60"}) {
        entries.push_back({pluginPath("KXGaussianBlur"), {std::string("Blur Scale=") + scale},
                           std::string("KXGaussianBlur scale ") + scale});
    }
    for (const char* scale : {"3", "15", "30", "60"}) {
        entries.push_back({pluginPath("KXBilateralBlur"), {std::string("Blur Scale=") + scale},
                           std::string("KXBilateralBlur scale ") + scale});
    }
    int worst = 0;
    std::vector<std::string> table;
    for (const Entry& entry : entries) {
        std::printf("\n== %s\n", entry.label.c_str());
        std::fflush(stdout);
        // This link leads to the running program, so the children are the same executable wherever
        // it is installed and whatever name it was started by.
        std::vector<std::string> words{"/proc/self/exe", entry.plugin, "--label", entry.label};
        for (const std::string& word : sharedArguments(options)) {
            words.push_back(word);
        }
        for (const std::string& setting : entry.settings) {
            words.push_back("--set");
            words.push_back(setting);
        }
        if (options.returnMemory) {
            words.emplace_back("--return-memory");
        }
        const ChildRun run = runChild(words, true);
        // Keeps the most serious status: 2 outranks 1, and 1 outranks 0. The -1 of a child that
        // did not exit must be mapped first, or max would pass over it.
        worst = std::max(worst, run.status < 0 ? kExitError : run.status);
        for (std::size_t at = run.output.find("summary\t"); at != std::string::npos;
             at = run.output.find("summary\t", at + 1)) {
            table.push_back(run.output.substr(at, run.output.find('\n', at) - at));
        }
        // A child that measured properly but missed the limit exits with 1, so it gets this row in
        // addition to its summary row.
        if (run.status != 0) {
            table.push_back("summary\t" + entry.label + "\tfailed (exit status " + std::to_string(run.status) + ")");
        }
    }
    std::printf("\n%-28s %14s %14s %12s\n", "plug-in", "median ms", "first ms", "peak MiB");
    for (const std::string& line : table) {
        std::vector<std::string> fields;
        // Splits at tabs. A missing tab gives npos, which min turns into the end of the line;
        // start then moves one past the end and the loop stops. The <= lets a line ending in a tab
        // yield a last, empty field.
        for (std::size_t start = 0; start <= line.size();) {
            const std::size_t end = std::min(line.find('\t', start), line.size());
            fields.push_back(line.substr(start, end - start));
            start = end + 1;
        }
        // Five fields are a result; the failure row made above has three, and its text goes where
        // the figures would be.
        if (fields.size() == 5) {
            std::printf("%-28s %14s %14s %12s\n", fields[1].c_str(), fields[2].c_str(), fields[3].c_str(),
                        fields[4].c_str());
        } else {
            std::printf("%-28s %s\n", fields[1].c_str(), fields.size() > 2 ? fields[2].c_str() : "");
        }
    }
    std::fflush(stdout);
    return worst;
}

// ---- The tool ----

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "kx_bench_XXXXXX").string();
        // mkdtemp replaces the six X characters in place, which is why the string is not const and
        // is copied to the member only afterwards. If it fails the constructor throws, so the
        // destructor does not run on an unset path.
        if (mkdtemp(pattern.data()) == nullptr) {
            throw BenchError("No temporary folder.");
        }
        path_ = pattern;
    }
    ~TemporaryFolder()
    {
        std::error_code ignored;
        // The overload with an error code is used because a destructor must not throw; a folder
        // that cannot be removed is left behind silently.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the same folder a second time, possibly while the other object is still
    // using it.
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Runs the tool once and returns its usage. Any status but 0 becomes an exception, so callers can
// compute with the figures without looking at the status. The tool's standard output is discarded
// and its error output stays visible.
ChildRun runTool(const std::string& plugin, const std::string& input, const std::string& output, int frames,
                 int depth, const std::vector<std::string>& settings)
{
    std::vector<std::string> words{KX_BENCH_KXHOST, "render",   plugin, input, output, "--frames", std::to_string(frames),
                                   "--depth",       std::to_string(depth)};
    for (const std::string& setting : settings) {
        words.push_back("--set");
        words.push_back(setting);
    }
    const ChildRun run = runChild(words, false);
    if (run.status != 0) {
        throw BenchError("kxhost render failed with exit status " + std::to_string(run.status) + ".");
    }
    return run;
}

// The frames the tool renders, rendered here without writing: wall and processor ms a frame.
std::pair<double, double> renderOnly(kxhost::Host& host, const kxhost::World& input, int frames)
{
    kxhost::FrameResult result;
    // One measurement spans the whole loop, so the result is a mean per frame and not a median.
    // The frame number goes into the request's time, so that effects which depend on time do not
    // render the same moment again and again.
    const Sample sample = measure([&] {
        for (int frame = 0; frame < frames; ++frame) {
            result = host.renderFrame(kxhost::FrameRequest(input, kxhost::FrameTime{frame, 1, 30}));
        }
    });
    requireClean(host, result);
    return {sample.wall / frames, sample.processor / frames};
}

// Compares the cost of a frame rendered and written by the tool with that of the same frame
// rendered in this process. Both sides use the same settings, those of the table followed by those
// of the command line.
int runToolThroughput(const Options& options)
{
    const std::string plugin = options.plugin.empty() ? pluginPath("KXGamma") : options.plugin;
    std::vector<std::string> settings;
    if (const Typical* typical = typicalFor(plugin)) {
        for (const auto& [name, value] : typical->settings) {
            settings.push_back(name + "=" + value);
        }
    }
    settings.insert(settings.end(), options.settings.begin(), options.settings.end());
    std::printf("\n== kxhost render %s, %dx%d 8-bit, --frames %d against the same frames rendered without "
                "writing, %d runs\n",
                baseName(plugin).c_str(), options.width, options.height, options.toolFrames, options.toolRuns);
    const TemporaryFolder folder;
    const std::string input = (folder.path() / "input.png").string();
    kxhost::writeWorld(makeInput(options.width, options.height, kxhost::PixelDepth::Eight), input);
    const std::string output = (folder.path() / "frame_%04d.png").string();

    kxhost::Host host(kxhost::Plugin::load(plugin, true));
    if (const PF_Err error = host.startUp(); error != PF_Err_NONE) {
        throw BenchError("The plug-in's start-up failed with error " + std::to_string(error) + ".");
    }
    for (const std::string& setting : settings) {
        const std::size_t equals = setting.find('=');
        host.parameters().setFromText(setting.substr(0, equals), setting.substr(equals + 1));
    }
    // Read back from the file the tool is given instead of using the generated picture, so both
    // sides start from the same pixels.
    const kxhost::World world = kxhost::readWorld(input, kxhost::PixelDepth::Eight, std::uint64_t{1} << 31);
    renderOnly(host, world, 3);  // warm-up

    std::vector<double> ratios;
    std::printf("%-5s %16s %16s %16s %16s %8s %14s\n", "run", "written wall ms", "render wall ms", "written cpu ms",
                "render cpu ms", "ratio", "faults/frame");
    for (int run = 1; run <= options.toolRuns; ++run) {
        const auto [renderWall, renderProcessor] = renderOnly(host, world, options.toolFrames);
        const ChildRun one = runTool(plugin, input, output, 1, 8, settings);
        // One frame more than asked for, because the one-frame run is subtracted: start-up and one
        // frame cancel out. With 800 ms for one frame and 2000 ms for 61, the 60 remaining frames
        // cost 20 ms each; against 10 ms for rendering alone the ratio is 2.0.
        const ChildRun many = runTool(plugin, input, output, options.toolFrames + 1, 8, settings);
        const double writtenWall = (many.wall - one.wall) / options.toolFrames;
        const double writtenProcessor = (many.processor - one.processor) / options.toolFrames;
        ratios.push_back(writtenWall / renderWall);
        const double faults = static_cast<double>(many.pageFaults - one.pageFaults) / options.toolFrames;
        std::printf("%-5d %16.2f %16.2f %16.2f %16.2f %8.3f %14.0f\n", run, writtenWall, renderWall, writtenProcessor,
                    renderProcessor, ratios.back(), faults);
        std::fflush(stdout);
    }
    std::printf("written/render-only, wall time per frame: median %.3f over %d runs (start-up taken out by a "
                "one-frame run)\n",
                median(ratios), options.toolRuns);
    // There is no limit on this ratio, so a completed run returns 0 and the result of the combined
    // run is decided by the plug-ins.
    return 0;
}

// ms a frame written by the tool, start-up taken out by a one-frame run: wall, processor.
std::pair<double, double> toolFrameCost(const std::string& plugin, const std::string& input, const std::string& output,
                                        int frames, const std::vector<std::string>& settings)
{
    const ChildRun one = runTool(plugin, input, output, 1, 8, settings);
    const ChildRun many = runTool(plugin, input, output, frames + 1, 8, settings);
    return {(many.wall - one.wall) / frames, (many.processor - one.processor) / frames};
}

// Plug-in, setting and both sizes are fixed here; of the options it reads just the number of
// frames and of runs. A cost in proportion to the pixels would give a ratio of 4, as 8294400
// pixels stand against 2073600.
int runToolSizes(const Options& options)
{
    const std::string plugin = pluginPath("KXGamma");
    const std::vector<std::string> settings{"Gamma Value=2.2"};
    std::printf("\n== kxhost render KXGamma 8-bit, --frames %d, 3840x2160 against 1920x1080 (4 times the pixels), "
                "alternating, %d runs\n",
                options.toolFrames, options.toolRuns);
    const TemporaryFolder folder;
    const std::string small = (folder.path() / "small.png").string();
    const std::string large = (folder.path() / "large.png").string();
    kxhost::writeWorld(makeInput(1920, 1080, kxhost::PixelDepth::Eight), small);
    kxhost::writeWorld(makeInput(3840, 2160, kxhost::PixelDepth::Eight), large);
    const std::string output = (folder.path() / "frame_%04d.png").string();
    std::vector<double> wallRatios;
    std::vector<double> processorRatios;
    std::printf("%-5s %14s %14s %10s %14s %14s %10s\n", "run", "1080p wall ms", "4K wall ms", "ratio", "1080p cpu ms",
                "4K cpu ms", "ratio");
    for (int run = 1; run <= options.toolRuns; ++run) {
        // Both sizes are measured within each run, so slow changes in the machine's load fall on
        // both sides of the ratio. Their output files share one name pattern, so later runs write
        // over earlier ones.
        const auto [smallWall, smallProcessor] = toolFrameCost(plugin, small, output, options.toolFrames, settings);
        const auto [largeWall, largeProcessor] = toolFrameCost(plugin, large, output, options.toolFrames, settings);
        wallRatios.push_back(largeWall / smallWall);
        processorRatios.push_back(largeProcessor / smallProcessor);
        std::printf("%-5d %14.2f %14.2f %10.3f %14.2f %14.2f %10.3f\n", run, smallWall, largeWall, wallRatios.back(),
                    smallProcessor, largeProcessor, processorRatios.back());
        std::fflush(stdout);
    }
    std::printf("4K/1080p per frame written: median %.3f wall, %.3f processor time over %d runs\n", median(wallRatios),
                median(processorRatios), options.toolRuns);
    return 0;
}

// Compares the peaks of a short and a long run. If the tool let go of each frame once written, the
// growth would stay small; frames kept back would show up in proportion to the 190 additional
// ones.
int runToolMemory(const Options& options)
{
    const std::string plugin = pluginPath("KXSuperGlitch");
    const std::vector<std::string> settings{"Glitch Type=Bad TV"};
    std::printf("\n== kxhost render KXSuperGlitch, %dx%d, peak memory at 10 and 200 frames\n", options.width,
                options.height);
    const TemporaryFolder folder;
    const std::string input = (folder.path() / "input.png").string();
    // One 16-bit input serves all three depths, so the file the tool reads is the same in each
    // row.
    kxhost::writeWorld(makeInput(options.width, options.height, kxhost::PixelDepth::Sixteen), input);
    const std::string output = (folder.path() / "frame_%04d.png").string();
    std::printf("%-6s %16s %16s %14s %16s\n", "depth", "10 frames MiB", "200 frames MiB", "growth MiB",
                "ms a frame (200)");
    for (int depth : {8, 16, 32}) {
        const ChildRun few = runTool(plugin, input, output, 10, depth, settings);
        const ChildRun many = runTool(plugin, input, output, 200, depth, settings);
        // Here the time per frame is the whole run divided by 200, start-up included, so it is not
        // comparable with the figures of the throughput run.
        std::printf("%-6d %16.1f %16.1f %14.1f %16.1f\n", depth, few.peak, many.peak, many.peak - few.peak,
                    many.wall / 200);
        std::fflush(stdout);
    }
    return 0;
}

// "640x360" gives 640 and 360. The exceptions stoi throws for text without a number or for values
// too large end in the same empty result as a size out of range, so the caller has one case to
// report. The lower bound of 2 protects the division by width - 1 and height - 1 in makeInput().
std::optional<std::pair<int, int>> parseSize(const std::string& text)
{
    const std::size_t x = text.find('x');
    if (x == std::string::npos) {
        return std::nullopt;
    }
    try {
        const int width = std::stoi(text.substr(0, x));
        const int height = std::stoi(text.substr(x + 1));
        if (width >= 2 && height >= 2 && width <= 16384 && height <= 16384) {
            return std::make_pair(width, height);
        }
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    std::string size = std::to_string(kWidth) + "x" + std::to_string(kHeight);
    CLI::App app("Times frames of the nine plug-ins in the stand-in host (KX Gamma also against the same OpenGL "
                 "work issued directly), and what the kxhost tool adds by writing them.");
    app.add_option("plugin", options.plugin, "One plug-in to time (default: all nine in turn)")
        ->check(CLI::ExistingFile);
    app.add_option("--frames", options.frames, "Measured frames (of each kind)")->check(CLI::Range(1, 100000));
    app.add_option("--warmup", options.warmup, "Warm-up frames (of each kind)")->check(CLI::Range(0, 100000));
    app.add_option("--gamma", options.gamma, "KX Gamma's \"Gamma Value\" in the direct comparison")
        ->check(CLI::Range(0.0, 4.0));
    app.add_option("--depth", options.depth, "Bits per channel of the frames: 8, 16 or 32")
        ->check(CLI::IsMember({8, 16, 32}));
    app.add_option("--size", size, "Frame size, WIDTHxHEIGHT (default 1920x1080)");
    app.add_option("--set", options.settings, "A parameter's value over the table's, NAME=VALUE");
    app.add_flag("--tool", options.tool, "Only the tool's throughput (of PLUGIN, KX Gamma by default)");
    app.add_option("--tool-frames", options.toolFrames, "Frames of each tool run")->check(CLI::Range(1, 100000));
    app.add_option("--tool-runs", options.toolRuns, "Runs of the tool's throughput")->check(CLI::Range(1, 1000));
    app.add_flag("--tool-memory", options.toolMemory, "Only the tool's peak memory at 10 and 200 frames");
    app.add_flag("--tool-4k", options.toolSizes, "Only the tool's cost of a 3840x2160 frame against a 1920x1080 one");
    // The empty group keeps this option out of the help text; it is there for the children that
    // runAll() starts.
    app.add_option("--label", options.label, "Name of the summary line")->group("");
    app.add_flag("--return-memory", options.returnMemory,
                 "Leave the C library's allocator to return freed memory to the kernel (noisier)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // A request for help also arrives as a ParseError, with exit code 0. CLI11's other codes
        // are folded into 2, so that a mistyped command cannot be mistaken for a FAIL.
        return app.exit(error) == 0 ? 0 : kExitError;
    }
    const auto parsedSize = parseSize(size);
    if (!parsedSize) {
        std::fprintf(stderr, "kx_bench: --size takes WIDTHxHEIGHT from 2x2 to 16384x16384, not \"%s\".\n",
                     size.c_str());
        return kExitError;
    }
    std::tie(options.width, options.height) = *parsedSize;
    // Choosing the text also does the work: keepFreedMemory() is called here unless the option
    // forbids it. It has to happen before the first frame buffers are allocated for the setting to
    // cover them all.
    const char* const memoryPolicy = options.returnMemory ? "returned to the kernel"
                                     : keepFreedMemory()  ? "kept"
                                                          : "left to the allocator, which refused to keep it";
    // The direct comparison works with a fixed 1920x1080 8-bit input and knows no parameter but
    // gamma. Any other size or depth, or a --set value, therefore sends KX Gamma through
    // runPlugin() like the others.
    const bool direct = !options.plugin.empty() && baseName(options.plugin) == "KXGamma" && options.depth == 8 &&
                        options.width == kWidth && options.height == kHeight && options.settings.empty() &&
                        !options.tool && !options.toolMemory && !options.toolSizes;
    const bool toolOnly = options.tool || options.toolMemory || options.toolSizes;
    if (options.plugin.empty() && !toolOnly) {
        std::printf("kx_bench: the nine plug-ins, %dx%d %d-bit, %d measured frames each after %d warm-up, freed "
                    "memory %s\n",
                    options.width, options.height, options.depth, options.frames, options.warmup, memoryPolicy);
    } else if (!toolOnly) {
        std::printf("kx_bench: %s, %dx%d %d-bit, %d measured frames%s after %d warm-up, freed memory %s\n",
                    options.plugin.c_str(), options.width, options.height, options.depth, options.frames,
                    direct ? " of each" : "", options.warmup, memoryPolicy);
        if (direct) {
            std::printf("\"Gamma Value\" %g, held against the direct replay\n", options.gamma);
        }
    }
    std::fflush(stdout);
    try {
        // When several tool options are given the first match wins: memory, then sizes, then
        // throughput. Each returns, so just one of them runs.
        if (options.toolMemory) {
            return runToolMemory(options);
        }
        if (options.toolSizes) {
            return runToolSizes(options);
        }
        if (options.tool) {
            return runToolThroughput(options);
        }
        if (options.plugin.empty()) {
            const int plugins = runAll(options);
            const int tool = runToolThroughput(options);
            // The tool is timed even when a plug-in run failed, and the larger status is the more
            // serious one.
            return std::max(plugins, tool);
        }
        return direct ? runDirectComparison(options) : runPlugin(options);
    } catch (const std::exception& error) {
        // Standard output is buffered and standard error is not; flushing first keeps the message
        // after the lines printed before it when both go to the same place.
        std::fflush(stdout);
        std::fprintf(stderr, "kx_bench: %s\n", error.what());
        return kExitError;
    }
}
