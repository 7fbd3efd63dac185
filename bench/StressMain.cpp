// kx_stress: KX plug-ins as a compositing host runs them, several in one process.
//
//   kx_stress concurrent [--seconds S] [--fresh] PLUGIN[@BITS] PLUGIN[@BITS] ...
//       Every plug-in renders at the same time as the others, each from a long-lived thread
//       of its own, or (--fresh) from a new thread for every round of a few frames. Every
//       frame is compared byte for byte with the frame the plug-in rendered alone first.
//   kx_stress reload [--cycles N] [--frames F] [--threads T] PLUGIN ...
//       Per plug-in, N cycles of: load, F frames from T host threads, global set-down,
//       unload. Prints the platform's live windows, classes and contexts after the first
//       and the last cycle, and the resident memory.
//   kx_stress single [--frames F] [--threads T] [--size W] PLUGIN
//       One plug-in alone: F frames of W x W from T threads; prints frames per second.
//
// PLUGIN is a name in the plug-in folder (KXGamma) or a path; @16 or @32 renders 16-bit or
// float frames. Exit status: 0 when no frame failed or differed and nothing was left
// behind, 1 otherwise, 2 when the run could not be made.

#include "host/Host.h"
#include "host/Plugin.h"
#include "host/World.h"

#include <kxplatform/Faults.h>

#include <CLI/CLI.hpp>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using kxhost::FrameRequest;
using kxhost::FrameResult;
using kxhost::PixelDepth;
using kxhost::World;
using Clock = std::chrono::steady_clock;

// Runs plug-ins through kxhost::Host under three kinds of load and turns what it sees into an exit
// status. Each mode gets its plug-in path and depth from choose() and its picture from
// inputFrame(). concurrent() and single() hold later frames against a reference frame with
// samePixels(), while reload() looks at frame errors and at the objects left after each unload.
// Set-down follows the last frame of a host, once the threads that rendered have finished. main()
// maps any exception to the status for a run that could not be made.
constexpr int kExitFail = 1;
constexpr int kExitError = 2;
// How many frames a short-lived thread renders before it ends and the next one is made.
constexpr int kFramesPerFreshRound = 4;

// The label keeps the whole argument, depth suffix included, so the same plug-in at two depths can
// be told apart in the output.
struct PluginChoice {
    std::string path;
    std::string label;
    PixelDepth depth = PixelDepth::Eight;
};

// Splits at the last '@': "KXGamma@16" gives the name KXGamma and 16 bits, and without an '@' the
// depth stays at 8. atoi turns text that is no number into 0, so judging the value is left to
// depthFromBits.
PluginChoice choose(const std::string& spec) {
    PluginChoice choice;
    std::string name = spec;
    if (const auto at = spec.rfind('@'); at != std::string::npos) {
        const std::string bits = spec.substr(at + 1);
        name = spec.substr(0, at);
        const auto depth = kxhost::depthFromBits(std::atoi(bits.c_str()));
        if (!depth) {
            throw std::runtime_error("'" + bits + "' is not a depth of 8, 16 or 32 bits.");
        }
        choice.depth = *depth;
    }
    // A slash marks a path, which is used exactly as given; a bare name gets the plug-in folder in
    // front and .aex behind.
    choice.path = name.find('/') != std::string::npos ? name : std::string(KX_STRESS_PLUGIN_DIR) + "/" + name + ".aex";
    choice.label = spec;
    return choice;
}

// Colour ramps with opaque, translucent and transparent pixels.
World inputFrame(int width, int height, PixelDepth depth) {
    World world(width, height, depth);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Along each row the alpha repeats 1, 1, 0.5, 0, and each row starts one step further
            // on.
            const float alpha = (x + y) % 4 == 3 ? 0.0f : (x + y) % 4 == 2 ? 0.5f : 1.0f;
            // Colours are multiplied by alpha, so none exceeds it. At x = 10, y = 0 in a 40 pixel
            // wide frame alpha is 0.5, red is 0.5 * 10 / 40 = 0.125 and blue is 0.5 * 6 / 63, as
            // 70 % 64 is 6.
            world.setArgb(x, y,
                          {alpha, alpha * static_cast<float>(x) / static_cast<float>(width),
                           alpha * static_cast<float>(y) / static_cast<float>(height),
                           alpha * static_cast<float>((x * 7 + y * 3) % 64) / 63.0f});
        }
    }
    return world;
}

// The shapes are compared first, since the row loop uses the size of one world to read both. Rows
// are compared one at a time over their pixel bytes alone, so padding at the end of a row does not
// matter. Float frames are compared by bit pattern as well: 0.0 and -0.0 count as different.
bool samePixels(const World& a, const World& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.depth() != b.depth()) {
        return false;
    }
    const auto rowBytes = static_cast<std::size_t>(a.width()) * static_cast<std::size_t>(kxhost::bytesPerPixel(a.depth()));
    for (int y = 0; y < a.height(); ++y) {
        if (std::memcmp(a.row(y), b.row(y), rowBytes) != 0) {
            return false;
        }
    }
    return true;
}

// Takes the VmRSS line of the kernel's status text, whose figure is in KiB; returns -1 when the
// file or the line is not there.
long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            // Skips the six characters of "VmRSS:"; atol passes over the blanks that follow and
            // stops at the unit.
            return std::atol(line.c_str() + 6);
        }
    }
    return -1;
}

struct Tally {
    std::atomic<long> frames{0};
    std::atomic<long> failed{0};
    std::atomic<long> differing{0};

    // A frame lands in at most one of failed and differing: after an error its pixels are not
    // compared. frames counts both kinds as well as the good ones.
    void count(const FrameResult& result, const World& alone) {
        ++frames;
        if (result.error() != PF_Err_NONE) {
            ++failed;
        } else if (!samePixels(alone, result.output)) {
            ++differing;
        }
    }
};

// Kept behind a unique_ptr because the atomics in the tally cannot be moved, and so that the
// address the workers hold stays the same while the vector grows.
struct Running {
    PluginChoice choice;
    std::unique_ptr<kxhost::Host> host;
    World input;
    World alone;
    Tally tally;
};

// Starts every plug-in and renders its reference frame one after another, and only then launches
// the workers. By the time of a reference frame the plug-ins listed earlier are loaded and started
// too, but none of them is rendering.
int concurrent(const std::vector<std::string>& specs, double seconds, bool fresh) {
    std::vector<std::unique_ptr<Running>> plugins;
    for (const std::string& spec : specs) {
        auto running = std::make_unique<Running>();
        running->choice = choose(spec);
        running->host = std::make_unique<kxhost::Host>(kxhost::Plugin::load(running->choice.path));
        if (running->host->startUp() != PF_Err_NONE) {
            throw std::runtime_error(spec + " did not start.");
        }
        running->input = inputFrame(48, 32, running->choice.depth);
        const FrameResult alone = running->host->renderFrame(FrameRequest(running->input));
        if (alone.error() != PF_Err_NONE) {
            throw std::runtime_error(spec + " failed its frame alone.");
        }
        running->alone = alone.output;
        plugins.push_back(std::move(running));
    }

    // Taken after all the loading, so slow start-ups do not eat into the seconds asked for. All
    // workers share this one end point.
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    // A negative count means "until the deadline". The deadline is looked at between frames, so a
    // frame that has begun is finished and counted, and the run can last one frame longer than
    // asked.
    const auto renderSome = [&deadline](Running& running, int frames) {
        // Lives as long as the loop: one for the whole run in the long-lived mode, one for each
        // round of at most four frames in the fresh mode.
        const kxhost::Host::Thread hostThread(*running.host);
        for (int frame = 0; frames < 0 || frame < frames; ++frame) {
            if (Clock::now() >= deadline) {
                return;
            }
            running.tally.count(running.host->renderFrame(FrameRequest(running.input)), running.alone);
        }
    };
    std::vector<std::thread> workers;
    std::atomic<long> threadsMade{0};
    for (auto& running : plugins) {
        // The workers copy this pointer instead of capturing the loop variable, which refers to
        // the next plug-in on the next turn. The object stays alive because the workers are joined
        // before the vector goes.
        Running* one = running.get();
        if (!fresh) {
            workers.emplace_back([&renderSome, one] { renderSome(*one, -1); });
        } else {
            workers.emplace_back([&renderSome, &deadline, &threadsMade, one] {
                while (Clock::now() < deadline) {
                    std::thread round([&renderSome, one] { renderSome(*one, kFramesPerFreshRound); });
                    // Joining before the next round starts keeps one render thread at a time for
                    // each plug-in; what changes is the thread's identity. The counter is atomic
                    // because the workers of all plug-ins add to it.
                    round.join();
                    ++threadsMade;
                }
            });
        }
    }
    // The tallies are read and the hosts set down below, so no thread may still be rendering past
    // this point.
    for (std::thread& worker : workers) {
        worker.join();
    }

    bool clean = true;
    std::printf("concurrent %s threads, %.0f s:", fresh ? "fresh" : "long-lived", seconds);
    for (const auto& running : plugins) {
        const Tally& t = running->tally;
        std::printf(" %s frames=%ld failed=%ld differing=%ld;", running->choice.label.c_str(), t.frames.load(),
                    t.failed.load(), t.differing.load());
        // Requiring at least one frame keeps a plug-in that never got to render from counting as a
        // pass.
        clean = clean && t.failed == 0 && t.differing == 0 && t.frames > 0;
        // Set-down is the left operand, so it runs for each plug-in whatever the tallies say, and
        // the host's violations are read after it.
        if (running->host->globalSetdown() != PF_Err_NONE || !running->host->violations().empty()) {
            std::printf(" (%s: set-down failed or the host saw a breach)", running->choice.label.c_str());
            clean = false;
        }
    }
    if (fresh) {
        std::printf(" render threads made=%ld", threadsMade.load());
    }
    std::printf(" -> %s\n", clean ? "PASS" : "FAIL");
    return clean ? 0 : kExitFail;
}

// Looks for things that pile up over load and unload cycles. The first cycle is the baseline: a
// class that stays registered once is accepted if the count after the last cycle is the same,
// while 1 after the first and 50 after the last is a failure. Pixels are not compared here, just
// the error of each frame.
int reload(const std::vector<std::string>& specs, int cycles, int frames, int threads) {
    bool clean = true;
    for (const std::string& spec : specs) {
        const PluginChoice choice = choose(spec);
        const World input = inputFrame(40, 24, choice.depth);
        long failed = 0;
        kxplatform::LiveObjects first{};
        kxplatform::LiveObjects last{};
        long firstKiB = 0;
        for (int cycle = 0; cycle < cycles; ++cycle) {
            {
                // The inner block ends the host's life, and with it the loaded plug-in, before the
                // live objects are counted. Counting inside the block would include what a loaded
                // plug-in may rightly hold.
                kxhost::Host host(kxhost::Plugin::load(choice.path));
                if (host.startUp() != PF_Err_NONE) {
                    throw std::runtime_error(spec + " did not start.");
                }
                for (const FrameResult& result :
                     host.renderFrames(std::vector<FrameRequest>(static_cast<std::size_t>(frames), FrameRequest(input)),
                                       threads)) {
                    failed += result.error() != PF_Err_NONE ? 1 : 0;
                }
                failed += host.globalSetdown() != PF_Err_NONE ? 1 : 0;
            }
            (cycle == 0 ? first : last) = kxplatform::liveObjects();
            // Resident memory is printed for the reader and has no part in the verdict, which
            // rests on failures and on the three object counts.
            if (cycle == 0) {
                firstKiB = residentKiB();
            }
        }
        // With a single cycle the loop fills just the first record; without this copy it would be
        // compared with an untouched one.
        if (cycles == 1) {
            last = first;
        }
        const bool same = first.windows == last.windows && first.windowClasses == last.windowClasses &&
                          first.renderingContexts == last.renderingContexts;
        std::printf("reload %s: cycles=%d frames=%d threads=%d failed=%ld; after cycle 1 windows=%d classes=%d "
                    "contexts=%d; after cycle %d windows=%d classes=%d contexts=%d; resident %ld -> %ld KiB -> %s\n",
                    spec.c_str(), cycles, frames, threads, failed, first.windows, first.windowClasses,
                    first.renderingContexts, cycles, last.windows, last.windowClasses, last.renderingContexts,
                    firstKiB, residentKiB(), failed == 0 && same ? "PASS" : "FAIL");
        clean = clean && failed == 0 && same;
    }
    return clean ? 0 : kExitFail;
}

// Measures throughput: one reference frame, an untimed batch of two frames per thread, then the
// timed batch.
int single(const std::string& spec, int frames, int threads, int size) {
    const PluginChoice choice = choose(spec);
    kxhost::Host host(kxhost::Plugin::load(choice.path));
    if (host.startUp() != PF_Err_NONE) {
        throw std::runtime_error(spec + " did not start.");
    }
    const World input = inputFrame(size, size, choice.depth);
    const FrameResult alone = host.renderFrame(FrameRequest(input));
    // Warm every thread's context before the clock starts.
    host.renderFrames(std::vector<FrameRequest>(static_cast<std::size_t>(threads) * 2, FrameRequest(input)), threads);
    const auto start = Clock::now();
    const std::vector<FrameResult> results =
        host.renderFrames(std::vector<FrameRequest>(static_cast<std::size_t>(frames), FrameRequest(input)), threads);
    // The clock stops once all frames are back and before they are compared, so samePixels() does
    // not lower the rate. The price is that all outputs are in memory at once.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    long failed = 0;
    long differing = 0;
    for (const FrameResult& result : results) {
        failed += result.error() != PF_Err_NONE ? 1 : 0;
        differing += result.error() == PF_Err_NONE && !samePixels(alone.output, result.output) ? 1 : 0;
    }
    host.globalSetdown();
    std::printf("single %s: %dx%d frames=%d threads=%d seconds=%.3f frames_per_second=%.1f failed=%ld differing=%ld\n",
                spec.c_str(), size, size, frames, threads, elapsed, frames / elapsed, failed, differing);
    return failed == 0 && differing == 0 ? 0 : kExitFail;
}

} // namespace

int main(int argc, char** argv) {
    CLI::App app{"KX plug-ins rendering side by side in one process"};
    app.require_subcommand(1);
    // Several subcommands bind their options to the same variables. That works because exactly one
    // subcommand runs, and it means that a default here, such as 8 frames, holds for each command
    // that uses the variable.
    double seconds = 30;
    bool fresh = false;
    int cycles = 50;
    int frames = 8;
    int threads = 4;
    int size = 256;
    std::vector<std::string> plugins;

    CLI::App* concurrentCommand = app.add_subcommand("concurrent", "plug-ins rendering at the same time");
    concurrentCommand->add_option("--seconds", seconds)->check(CLI::PositiveNumber);
    concurrentCommand->add_flag("--fresh", fresh, "a new thread for every round of frames");
    concurrentCommand->add_option("plugins", plugins)->required()->expected(2, 16);
    CLI::App* reloadCommand = app.add_subcommand("reload", "load, threaded frames, set-down and unload, repeated");
    reloadCommand->add_option("--cycles", cycles)->check(CLI::PositiveNumber);
    reloadCommand->add_option("--frames", frames)->check(CLI::PositiveNumber);
    reloadCommand->add_option("--threads", threads)->check(CLI::PositiveNumber);
    reloadCommand->add_option("plugins", plugins)->required();
    CLI::App* singleCommand = app.add_subcommand("single", "one plug-in alone, for its throughput");
    singleCommand->add_option("--frames", frames)->check(CLI::PositiveNumber);
    singleCommand->add_option("--threads", threads)->check(CLI::PositiveNumber);
    singleCommand->add_option("--size", size)->check(CLI::Range(1, 4096));
    singleCommand->add_option("plugin", plugins)->required()->expected(1);
    // Returns from main by itself on a bad command line or a request for help, with the status
    // CLI11 chooses.
    CLI11_PARSE(app, argc, argv);

    try {
        if (concurrentCommand->parsed()) {
            return concurrent(plugins, seconds, fresh);
        }
        if (reloadCommand->parsed()) {
            return reload(plugins, cycles, frames, threads);
        }
        // No test is needed: one subcommand is required, and the other two have been ruled out.
        return single(plugins.front(), frames, threads, size);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "kx_stress: %s\n", error.what());
        return kExitError;
    }
}
