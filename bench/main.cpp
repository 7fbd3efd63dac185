// kx_bench: what a 1920x1080 8-bit frame of a plug-in costs in the stand-in host, held
// against the same frame's OpenGL work issued directly (DirectFrame).
//
// The plug-in (KXGamma by default) renders frames through the host; the direct replay
// renders the same input with the same gamma on a context of its own. After warm-up frames
// of each, the measured frames alternate between the two. The outputs must agree within
// one level and match the gamma formula on opaque pixels, or the comparison would mean
// nothing.
//
// Prints the plug-in's first frame and steady-state median, the direct median, the ratio
// and the peak resident memory. The ratio is the median over neighbouring pairs of
// plug-in/direct frame times: the machine's load drifts more than a pair lasts, so pairs
// compare like with like. PASS when it is at most 1.10. Exit status: 0 PASS, 1 FAIL,
// 2 the benchmark could not be run.

#include "bench/DirectContext.h"
#include "bench/DirectFrame.h"
#include "host/Host.h"
#include "host/Plugin.h"

#include <CLI/CLI.hpp>

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr double kRatioLimit = 1.10;
constexpr int kExitFail = 1;
constexpr int kExitError = 2;
// 8-bit layers between the passes: one level either way.
constexpr int kLevelTolerance = 1;

struct Options {
    std::string plugin = KX_BENCH_DEFAULT_PLUGIN;
    int frames = 60;
    int warmup = 5;
    double gamma = 2.2;
    bool returnMemory = false;
};

class BenchError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Clock = std::chrono::steady_clock;

struct ProcessUsage {
    double milliseconds = 0;  // processor time of every thread (the driver's workers included)
    long pageFaults = 0;      // minor faults: fresh pages the process touched
};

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

struct Sample {
    double wall = 0;
    double processor = 0;
    double mainThread = 0;
    double pageFaults = 0;
};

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

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2.0;
}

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
            pixel.alpha = static_cast<std::uint8_t>(y < kHeight * 3 / 4 ? 255 : x * 255 / (kWidth - 1));
            pixel.red = static_cast<std::uint8_t>(x * 255 / (kWidth - 1));
            pixel.green = static_cast<std::uint8_t>(y * 255 / (kHeight - 1));
            pixel.blue = static_cast<std::uint8_t>((x ^ y) & 0xFF);
        }
    }
    return world;
}

const std::uint8_t* rowOf(const kxhost::World& world, int y)
{
    return reinterpret_cast<const std::uint8_t*>(world.row(y));
}

// The plug-in's output against the direct one, byte by byte; and on opaque pixels both
// against 255 * (c / 255)^gamma, so that two replays doing nothing cannot agree.
void checkOutputs(const kxhost::World& input, const kxhost::World& plugin, const std::vector<std::uint8_t>& direct,
                  double gamma)
{
    if (plugin.width() != kWidth || plugin.height() != kHeight || plugin.depth() != kxhost::PixelDepth::Eight) {
        throw BenchError("The plug-in's output is not a 1920 by 1080 8-bit frame.");
    }
    int worstDifference = 0;
    int worstReference = 0;
    long opaque = 0;
    for (int y = 0; y < kHeight; ++y) {
        const std::uint8_t* source = rowOf(input, y);
        const std::uint8_t* fromPlugin = rowOf(plugin, y);
        const std::uint8_t* fromDirect = direct.data() + static_cast<std::size_t>(y) * kWidth * 4;
        for (int x = 0; x < kWidth; ++x) {
            for (int channel = 0; channel < 4; ++channel) {
                const int i = x * 4 + channel;
                const int difference = std::abs(fromPlugin[i] - fromDirect[i]);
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
            if (source[x * 4] != 255) {
                continue;
            }
            ++opaque;
            for (int channel = 0; channel < 4; ++channel) {
                // GLSL leaves pow(0, 0) undefined.
                if (gamma == 0.0 && channel != 0 && source[x * 4 + channel] == 0) {
                    continue;
                }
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

HostBufferCost measureHostBuffers(kxhost::Host& host, int rounds)
{
    kxhost::Host::ServiceScope scope(host);
    SPBasicSuite* const basic = scope.basicSuite();
    const void* suite = nullptr;
    if (basic->AcquireSuite(kPFHandleSuite, 2, &suite) != 0 || suite == nullptr) {
        throw BenchError("The host gave no \"PF Handle Suite\" version 2.");
    }
    struct Release {
        SPBasicSuite* basic;
        ~Release() { basic->ReleaseSuite(kPFHandleSuite, 2); }
    } release{basic};
    const auto& handles = *static_cast<const PF_HandleSuite2*>(suite);
    const std::uint64_t frameBytes = std::uint64_t{kWidth} * kHeight * 4;

    std::vector<double> worlds;
    std::vector<double> readBacks;
    for (int round = 0; round < rounds; ++round) {
        worlds.push_back(measure([] { const kxhost::World output(kWidth, kHeight, kxhost::PixelDepth::Eight); }).wall);
        readBacks.push_back(measure([&] {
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
    return mallopt(M_MMAP_THRESHOLD, kMmapThreshold) == 1 && mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
}

int run(const Options& options)
{
    const kxhost::World input = makeInput();
    kxhost::Host host(kxhost::Plugin::load(options.plugin, true));
    if (const PF_Err error = host.startUp(); error != PF_Err_NONE) {
        throw BenchError("The plug-in's start-up failed with error " + std::to_string(error) + ".");
    }
    char gammaText[32];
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
    requireClean(host, pluginResult);
    checkOutputs(input, pluginResult.output, directOutput, options.gamma);
    const HostBufferCost hostBuffers = measureHostBuffers(host, options.frames);
    const double hostCost = hostBuffers.outputWorld + hostBuffers.readBackHandle;
    std::vector<double> pairRatiosWithoutHostBuffers;
    for (std::size_t i = 0; i < pairRatios.size(); ++i) {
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
    return pass ? 0 : kExitFail;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    CLI::App app("Times 1920x1080 8-bit frames of a plug-in in the stand-in host against the same OpenGL work "
                 "issued directly.");
    app.add_option("plugin", options.plugin, "The KX Gamma plug-in to time")->check(CLI::ExistingFile);
    app.add_option("--frames", options.frames, "Measured frames of each kind")->check(CLI::Range(1, 100000));
    app.add_option("--warmup", options.warmup, "Warm-up frames of each kind")->check(CLI::Range(0, 100000));
    app.add_option("--gamma", options.gamma, "The \"Gamma Value\" of every frame")->check(CLI::Range(0.0, 4.0));
    app.add_flag("--return-memory", options.returnMemory,
                 "Leave the C library's allocator to return freed memory to the kernel (noisier)");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return app.exit(error) == 0 ? 0 : kExitError;
    }
    const char* const memoryPolicy = options.returnMemory ? "returned to the kernel"
                                     : keepFreedMemory()  ? "kept"
                                                          : "left to the allocator, which refused to keep it";
    std::printf("kx_bench: %s, %dx%d 8-bit, \"Gamma Value\" %g, %d measured frames of each after %d warm-up, "
                "freed memory %s\n",
                options.plugin.c_str(), kWidth, kHeight, options.gamma, options.frames, options.warmup, memoryPolicy);
    std::fflush(stdout);
    try {
        return run(options);
    } catch (const std::exception& error) {
        std::fflush(stdout);
        std::fprintf(stderr, "kx_bench: %s\n", error.what());
        return kExitError;
    }
}
