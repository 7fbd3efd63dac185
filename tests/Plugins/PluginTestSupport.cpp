/*
 * Implements the shared steps of the effect tests: it starts and ends a plug-in in the host,
 * builds input frames, and turns rendered frames and declared data into test results. A session
 * pins the library before the host loads it, and its destructor sets the plug-in down before
 * reading the host's counters. Comparisons return an AssertionResult for the caller to assert on,
 * while the expect helpers and the session record failures themselves. Fault and threading helpers
 * work on a Host passed in, so the state they change, such as armed faults and call counters,
 * outlives the call.
 */
#include "PluginTestSupport.h"

#include "host/Plugin.h"
#include "tests/support/GlTestSupport.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <cmath>
#include <cstring>
#include <sstream>

namespace kxtest {

using kxhost::Argb;
using kxhost::World;

ResidentPlugin::ResidentPlugin(const std::string& pluginPath) {
#ifdef _WIN32
    HMODULE module = LoadLibraryA(pluginPath.c_str());
    HMODULE pinned = nullptr;
    // Pinning needs a library that is already loaded, so it follows LoadLibraryA and is skipped
    // when that returned null. If only the pin fails, handle_ is still set for the destructor to
    // free, but the error text makes loaded() false.
    if (module != nullptr && GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_PIN, pluginPath.c_str(), &pinned) == FALSE) {
        error_ = "GetModuleHandleExA failed with error " + std::to_string(GetLastError());
    }
    handle_ = module;
    if (module == nullptr) {
        error_ = "LoadLibraryA failed with error " + std::to_string(GetLastError());
    }
#else
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a frame.
    // RTLD_LOCAL keeps one plug-in's symbols from resolving those of another loaded later, which
    // matters when several export the same entry point name.
    handle_ = dlopen(pluginPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (handle_ == nullptr) {
        error_ = dlerror();
    }
#endif
}

// Gives back the reference taken by the constructor; the pin or RTLD_NODELETE keeps the library
// mapped regardless.
ResidentPlugin::~ResidentPlugin() {
    if (handle_ != nullptr) {
#ifdef _WIN32
        FreeLibrary(static_cast<HMODULE>(handle_));
#else
        dlclose(handle_);
#endif
    }
}

// resident_ is declared before host_, so the library is pinned before Plugin::load runs and
// released after the host is gone. Failures are recorded with EXPECT because ASSERT returns from
// its function, which a constructor cannot do; a test therefore continues after a failed start.
PluginSession::PluginSession(const std::string& pluginPath)
    : resident_(pluginPath), host_(std::make_unique<kxhost::Host>(kxhost::Plugin::load(pluginPath))) {
    EXPECT_TRUE(resident_.loaded()) << resident_.error();
    EXPECT_EQ(host_->startUp(), PF_Err_NONE);
}

PluginSession::~PluginSession() {
    // Set-down has to come before the counts, since what the plug-in holds until then would
    // otherwise be reported as leaked. The host must still exist for the counts to be read, hence
    // the reset at the end.
    EXPECT_EQ(host_->globalSetdown(), PF_Err_NONE);
    EXPECT_TRUE(host_->violations().empty()) << ::testing::PrintToString(host_->violations());
    EXPECT_EQ(host_->unreleasedSuites(), 0);
    EXPECT_EQ(host_->liveHandles(), 0);
    EXPECT_EQ(host_->liveMemHandles(), 0);
    host_.reset();
}

kxhost::FrameResult PluginSession::render(const World& input) {
    kxhost::FrameRequest request;
    request.input = &input;
    return host_->renderFrame(request);
}

kxhost::FrameResult PluginSession::renderWithoutOpenGl(const World& input) {
    if (!kPluginGlCallsVisible) {
        return render(input);
    }
    // The log is created before the render and read after it, so the count covers just this frame.
    const kxtest::GlCallLog glCalls;
    kxhost::FrameResult result = render(input);
    EXPECT_EQ(glCalls.total(), 0) << ::testing::PrintToString(glCalls.calls());
    return result;
}

World patternWorld(int width, int height, kxhost::PixelDepth depth, int rowbytes, int seed) {
    static constexpr float kAlphas[] = {1.0f, 1.0f, 200.0f / 255, 128.0f / 255, 64.0f / 255, 16.0f / 255,
                                        3.0f / 255, 0.0f};
    World world(width, height, depth, rowbytes);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const int i = x + y * width + seed;
            // Each row starts three entries further on, so alphas run diagonally: with seed 0, (0,
            // 0) takes entry 0 and (0, 1) takes entry 3, 128/255. The seed must not be negative,
            // or the index could be too.
            const float alpha = kAlphas[(x + 3 * y + seed) % 8];
            // With seed 0, pixel (1, 0) has i = 1 and gets red 37/255, green 75/255 and blue
            // 242/255. Colour does not depend on alpha, so fully transparent pixels carry hidden
            // colour as well.
            world.setArgb(x, y,
                          Argb{alpha, static_cast<float>((i * 37) % 256) / 255, static_cast<float>((i * 11 + 64) % 256) / 255,
                               static_cast<float>((255 - x * 13 - y * 7 + seed * 5) & 255) / 255});
        }
    }
    return world;
}

::testing::AssertionResult framesNear(const World& input, const World& actual, const PixelReference& reference,
                                      const PixelTolerance& tolerance) {
    return framesNearAt(
        input, actual, [&](int x, int y) { return reference(input.argb(x, y)); }, tolerance);
}

::testing::AssertionResult framesNearAt(const World& input, const World& actual, const PositionReference& reference,
                                        const PixelTolerance& tolerance) {
    // The input serves only for its size here; the reference supplies the expected values.
    if (input.width() != actual.width() || input.height() != actual.height()) {
        return ::testing::AssertionFailure() << "size " << actual.width() << "x" << actual.height() << ", expected "
                                             << input.width() << "x" << input.height();
    }
    static constexpr const char* kChannels[] = {"alpha", "red", "green", "blue"};
    double worstRatio = 0;
    std::ostringstream worst;
    int failing = 0;
    for (int y = 0; y < input.height(); ++y) {
        for (int x = 0; x < input.width(); ++x) {
            const Argb expected = reference(x, y);
            const Argb got = actual.argb(x, y);
            // The allowance follows the expected alpha, not the rendered one, so a wrong alpha
            // cannot widen its own tolerance.
            const float allowed = tolerance(expected[0]);
            bool pixelFails = false;
            for (int c = 0; c < 4; ++c) {
                const double difference = std::fabs(static_cast<double>(got[c]) - expected[c]);
                if (difference > allowed) {
                    pixelFails = true;
                }
                // The worst channel is ranked by its share of the allowance, not by raw
                // difference: 0.008 against 0.004 (ratio 2) outranks 0.02 against 0.04 (0.5). With
                // an allowance of zero, a difference gets 1e30 and comes first.
                const double ratio = allowed > 0 ? difference / allowed : (difference > 0 ? 1e30 : 0);
                if (ratio > worstRatio) {
                    worstRatio = ratio;
                    worst.str("");
                    worst << "pixel (" << x << ", " << y << ") " << kChannels[c] << ": expected " << expected[c]
                          << ", got " << got[c] << " (difference " << difference << ", allowed " << allowed << ")";
                }
            }
            failing += pixelFails ? 1 : 0;
        }
    }
    if (failing == 0) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << failing << " pixel(s) out of tolerance; worst " << worst.str();
}

::testing::AssertionResult framesEqual(const World& expected, const World& actual) {
    if (expected.width() != actual.width() || expected.height() != actual.height() ||
        expected.depth() != actual.depth()) {
        return ::testing::AssertionFailure() << "frames differ in size or depth";
    }
    const std::size_t pixelBytes = static_cast<std::size_t>(kxhost::bytesPerPixel(expected.depth()));
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            // Comparing pixel by pixel leaves out row padding and yields the position to report.
            // Bits are compared, so at float depth 0.0 and -0.0 differ.
            if (std::memcmp(expected.row(y) + x * pixelBytes, actual.row(y) + x * pixelBytes, pixelBytes) != 0) {
                return ::testing::AssertionFailure() << "first difference at pixel (" << x << ", " << y << ")";
            }
        }
    }
    return ::testing::AssertionSuccess();
}

PixelTolerance eightBitLayersAnd(float slack) {
    // With slack 0, alpha 1 allows 1/255 and alpha 0.5 allows 1.5/255. Alpha 0 is handled apart
    // because the formula divides by it.
    return [slack](float alpha) { return alpha == 0.0f ? 1e-6f : (0.5f + 0.5f / alpha + slack) / 255.0f; };
}

PixelTolerance eightBitLayersAt(kxhost::PixelDepth depth, float slack) {
    // Only the output's half level is scaled, as the layer is 8-bit at either depth. At 16 bits
    // with alpha 0.5 and slack 0 the allowance is about (1 + 1)/255.
    const float outputLevel = depth == kxhost::PixelDepth::Sixteen ? 65535.0f / 32768.0f : 1.0f;
    return [outputLevel, slack](float alpha) {
        return alpha == 0.0f ? 1e-6f : (0.5f / alpha + 0.5f * outputLevel + slack) / 255.0f;
    };
}

void failParameter(kxhost::Host& host, PF_ParamIndex id, bool checkout, PF_Err error) {
    if (checkout) {
        host.faults().failParamCheckout(id, error);
    } else {
        host.faults().failParamCheckin(id, error);
    }
}

kxhost::FrameResult renderFaulted(kxhost::Host& host, PF_ParamIndex id, bool checkout, PF_Err error,
                                  std::optional<long> checkouts, const FaultedFrame& frame) {
    // Clearing first keeps an earlier row's fault out of this frame. The new fault is still armed
    // on return, so the caller clears it after the last frame.
    host.faults().clear();
    failParameter(host, id, checkout, error);
    // The host's counters run on from frame to frame, so the checks use the difference across this
    // render.
    const long checkoutsBefore = host.paramCheckouts();
    const long checkinsBefore = host.paramCheckins();
    kxhost::FrameResult result = frame.render();
    EXPECT_TRUE(result.rendered);
    EXPECT_EQ(result.render, frame.errorReturned ? error : PF_Err_NONE);
    if (checkouts.has_value()) {
        EXPECT_EQ(host.paramCheckouts() - checkoutsBefore, *checkouts);
    }
    EXPECT_EQ(host.paramCheckins() - checkinsBefore, frame.checkins);
    return result;
}

void expectThreadedFramesMatch(kxhost::Host& host, const std::vector<World>& inputs, const std::vector<World>& alone,
                               int rounds, int threads) {
    ASSERT_EQ(alone.size(), inputs.size());
    std::vector<kxhost::FrameRequest> frames;
    for (int round = 0; round < rounds; ++round) {
        for (const World& input : inputs) {
            frames.emplace_back(input);
        }
    }
    // Results are matched to inputs by index: with 3 inputs and 2 rounds, result 4 is compared
    // with alone[1].
    const std::vector<kxhost::FrameResult> results = host.renderFrames(frames, threads);
    ASSERT_EQ(results.size(), frames.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "frame " << i);
        // A failed frame ends the comparison, as its output means nothing, whereas a mismatch lets
        // the later frames be checked too.
        ASSERT_EQ(results[i].error(), PF_Err_NONE);
        EXPECT_TRUE(framesEqual(alone[i % inputs.size()], results[i].output));
    }
}

void expectPropertyList(const kxhost::PropertyList& list, const char* name, const char* matchName,
                        const EffectWords& words) {
    EXPECT_EQ(list.name(), name);
    EXPECT_EQ(list.matchName(), matchName);
    EXPECT_EQ(list.category(), "Orvane");
    EXPECT_EQ(list.entryPoint(), "EntryPointFunc");
    EXPECT_EQ(list.version(), words.version);
    EXPECT_EQ(list.globalFlags(), words.flags);
    EXPECT_EQ(list.globalFlags2(), words.flags2);
}

void expectGlobalWords(const kxhost::Host& host, const EffectWords& words) {
    const kxhost::GlobalOutput global = host.globalOutput();
    EXPECT_EQ(global.myVersion, words.version);
    // The host reports these words as signed, so the cast compares the same 32 bits even when the
    // top flag is set.
    EXPECT_EQ(global.outFlags, static_cast<int32_t>(words.flags));
    EXPECT_EQ(global.outFlags2, static_cast<int32_t>(words.flags2));
}

void expectFloatSlider(const PF_ParamDef& def, const FloatSliderExpect& expected) {
    SCOPED_TRACE(expected.name);
    EXPECT_STREQ(def.name, expected.name);
    EXPECT_EQ(def.param_type, PF_Param_FLOAT_SLIDER);
    EXPECT_EQ(def.uu.id, expected.id);
    EXPECT_EQ(def.flags, expected.flags);
    EXPECT_EQ(def.ui_flags, 0);
    // Limits and values are compared exactly, so an expectation must be written in the field's own
    // precision: 0.1f and 0.1 are not equal as doubles.
    EXPECT_EQ(def.u.fs_d.valid_min, expected.validMin);
    EXPECT_EQ(def.u.fs_d.valid_max, expected.validMax);
    EXPECT_EQ(def.u.fs_d.slider_min, expected.sliderMin);
    EXPECT_EQ(def.u.fs_d.slider_max, expected.sliderMax);
    EXPECT_EQ(def.u.fs_d.value, expected.value);
    EXPECT_EQ(def.u.fs_d.dephault, expected.dephault);
    EXPECT_EQ(def.u.fs_d.precision, expected.precision);
    EXPECT_EQ(def.u.fs_d.display_flags, expected.displayFlags);
    EXPECT_EQ(def.u.fs_d.fs_flags, 0u);
    EXPECT_EQ(def.u.fs_d.curve_tolerance, expected.curveTolerance);
    EXPECT_STREQ(def.u.fs_d.value_desc, "");
}

} // namespace kxtest
