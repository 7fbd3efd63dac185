// Several KX plug-ins in one host process, as a compositing host runs them: different
// plug-ins rendering at the same time from threads of their own, a plug-in unloaded and
// loaded again after frames from several threads, a host without parameter callbacks, and a
// host that serves a layer check-out by rendering the layer through a KX plug-in on the
// same thread.

#include "PluginTestSupport.h"

#include "host/Plugin.h"

#ifndef _WIN32
#include <kxplatform/Faults.h>
#endif

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using kxhost::FrameRequest;
using kxhost::FrameResult;
using kxhost::PixelDepth;
using kxhost::World;
using kxtest::framesEqual;
using kxtest::patternWorld;
using kxtest::PluginSession;

constexpr int32_t kGammaValue = 1;
constexpr int32_t kContrastValue = 1;
constexpr int32_t kBrightnessValue = 2;
constexpr int32_t kLookUpType = 1;
constexpr int32_t kLookUpLayer = 2;
constexpr int32_t kIntensity = 3;

struct Failures {
    std::atomic<int> errors{0};
    std::atomic<int> mismatches{0};
};

// `frames` frames of `input` on a thread of its own, each compared byte for byte with `alone`.
std::thread renderOnThread(kxhost::Host& host, const World& input, const World& alone, int frames,
                           Failures& failures) {
    return std::thread([&host, &input, &alone, frames, &failures] {
        const kxhost::Host::Thread hostThread(host);
        for (int frame = 0; frame < frames; ++frame) {
            const FrameResult result = host.renderFrame(FrameRequest(input));
            if (result.error() != PF_Err_NONE) {
                ++failures.errors;
            } else if (!framesEqual(alone, result.output)) {
                ++failures.mismatches;
            }
        }
    });
}

// Both plug-ins render on their own long-lived threads at once. The driver corrupts memory
// when two threads render in separate contexts at the same time, so this crashes (under a
// perturbed allocator every time) unless the plug-ins serialise their GL work together.
TEST(SharedProcessTest, DifferentPluginsRenderAtOnce) {
    constexpr int kFrames = 1000;
    PluginSession gamma(KX_GAMMA_PLUGIN);
    PluginSession contrast(KX_CONTRAST_PLUGIN);
    gamma.host().parameters().set(kGammaValue, 0.6);
    contrast.host().parameters().set(kContrastValue, 35.0);
    contrast.host().parameters().set(kBrightnessValue, -12.0);
    const World input = patternWorld(48, 32, PixelDepth::Eight);
    const FrameResult gammaAlone = gamma.render(input);
    const FrameResult contrastAlone = contrast.render(input);
    ASSERT_EQ(gammaAlone.error(), PF_Err_NONE);
    ASSERT_EQ(contrastAlone.error(), PF_Err_NONE);

    Failures failures;
    std::thread first = renderOnThread(gamma.host(), input, gammaAlone.output, kFrames, failures);
    std::thread second = renderOnThread(contrast.host(), input, contrastAlone.output, kFrames, failures);
    first.join();
    second.join();
    EXPECT_EQ(failures.errors, 0);
    EXPECT_EQ(failures.mismatches, 0) << "every frame as the plug-in renders it alone";
}

// Each cycle loads the plug-in, renders from four fresh host threads, sets down and
// unloads. Set-down must take the render threads' windows and classes along (they were
// left behind, so a later load's class name could come round again and fail its frames).
TEST(SharedProcessTest, ReloadAfterThreadedFramesLeavesNothingBehind) {
    constexpr int kCycles = 6;
    constexpr int kFrames = 8;
    constexpr int kThreads = 4;
    const World input = patternWorld(24, 16, PixelDepth::Eight);
#ifndef _WIN32
    const kxplatform::LiveObjects before = kxplatform::liveObjects();
#endif
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        {
            kxhost::Host host(kxhost::Plugin::load(KX_GAMMA_PLUGIN));
            ASSERT_EQ(host.startUp(), PF_Err_NONE);
            host.parameters().set(kGammaValue, 1.8);
            const std::vector<FrameResult> results =
                host.renderFrames(std::vector<FrameRequest>(kFrames, FrameRequest(input)), kThreads);
            for (const FrameResult& result : results) {
                EXPECT_EQ(result.error(), PF_Err_NONE);
            }
            ASSERT_EQ(host.globalSetdown(), PF_Err_NONE);
            EXPECT_TRUE(host.violations().empty());
        }
#ifndef _WIN32
        // Counted by the stand-in platform only; on Windows the frames above are the check.
        const kxplatform::LiveObjects after = kxplatform::liveObjects();
        EXPECT_EQ(after.windows, before.windows);
        EXPECT_EQ(after.windowClasses, before.windowClasses);
        EXPECT_EQ(after.renderingContexts, before.renderingContexts);
        EXPECT_EQ(after.mutexes, before.mutexes) << "the GL lock's handle goes with the plug-in";
#endif
    }
}

// A host may leave checkout_param or checkin_param null; the frame answers 516 before any
// OpenGL call instead of calling through null. Channel Shift holds no suites, so nothing
// else stops its frame first.
TEST(SharedProcessTest, MissingParameterCallbacksAnswer516) {
    struct Case {
        const char* plugin;
        bool checkout;
        bool checkin;
    };
    const Case cases[] = {
        {KX_GAMMA_PLUGIN, true, false},         {KX_GAMMA_PLUGIN, false, true},
        {KX_CHANNEL_SHIFT_PLUGIN, true, false}, {KX_CHANNEL_SHIFT_PLUGIN, false, true},
        {KX_CHANNEL_SHIFT_PLUGIN, true, true},
    };
    const World input = patternWorld(16, 8, PixelDepth::Eight);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.plugin) + (c.checkout ? " without checkout_param" : "") +
                     (c.checkin ? " without checkin_param" : ""));
        PluginSession session(c.plugin);
        session.host().faults().withholdParamCallbacks(c.checkout, c.checkin);
        EXPECT_EQ(session.renderWithoutOpenGl(input).error(), PF_Err_BAD_CALLBACK_PARAM);
        session.host().faults().clear();
        EXPECT_EQ(session.render(input).error(), PF_Err_NONE) << "the next frame is served";
    }
}

class NestedFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        lookUp.host().parameters().set(kLookUpLayer, table);
        lookUp.host().parameters().set(kLookUpType, 2.0);
        lookUp.host().parameters().set(kIntensity, 100.0);
        gamma.host().parameters().set(kGammaValue, 0.5);
    }

    PluginSession lookUp{KX_LOOK_UP_IMAGE_PLUGIN};
    PluginSession gamma{KX_GAMMA_PLUGIN};
    std::shared_ptr<const World> table = std::make_shared<const World>(patternWorld(64, 64, PixelDepth::Eight, 0, 7));
    World input = patternWorld(32, 16, PixelDepth::Eight, 0, 3);
};

// The table layer carries KX Gamma: the host renders it inside Look Up Image's check-out,
// on the same thread, and the outer frame comes out as if the graded table had been given.
TEST_F(NestedFrameTest, AnotherPluginServesTheLayerInsideTheFrame) {
    const FrameResult gradedTable = gamma.render(*table);
    ASSERT_EQ(gradedTable.error(), PF_Err_NONE);
    lookUp.host().parameters().set(kLookUpLayer, std::make_shared<const World>(gradedTable.output));
    const FrameResult expected = lookUp.render(input);
    ASSERT_EQ(expected.error(), PF_Err_NONE);

    lookUp.host().parameters().set(kLookUpLayer, table);
    int nested = 0;
    lookUp.host().setLayerRenderer([&](PF_ParamIndex, std::shared_ptr<const World> layer) {
        ++nested;
        FrameResult inner = gamma.host().renderFrame(FrameRequest(*layer));
        EXPECT_EQ(inner.error(), PF_Err_NONE);
        return std::make_shared<const World>(std::move(inner.output));
    });
    const FrameResult result = lookUp.render(input);
    lookUp.host().setLayerRenderer({});
    ASSERT_EQ(result.error(), PF_Err_NONE);
    EXPECT_EQ(nested, 1);
    EXPECT_TRUE(framesEqual(expected.output, result.output));
    EXPECT_TRUE(gamma.host().violations().empty());
}

// The table layer carries Look Up Image itself: the nested frame is refused with 516 (it
// would wait for the frame the thread is rendering), and the outer frame, given the layer
// as it is, still comes out right.
TEST_F(NestedFrameTest, TheSamePluginNestedAnswersAnErrorWithoutHanging) {
    const FrameResult expected = lookUp.render(input);
    ASSERT_EQ(expected.error(), PF_Err_NONE);

    std::vector<PF_Err> innerErrors;
    lookUp.host().setLayerRenderer([&](PF_ParamIndex, std::shared_ptr<const World> layer) {
        innerErrors.push_back(lookUp.host().renderFrame(FrameRequest(*layer)).error());
        return layer;
    });
    const FrameResult result = lookUp.render(input);
    lookUp.host().setLayerRenderer({});
    ASSERT_EQ(result.error(), PF_Err_NONE);
    EXPECT_EQ(innerErrors, std::vector<PF_Err>{PF_Err_BAD_CALLBACK_PARAM});
    EXPECT_TRUE(framesEqual(expected.output, result.output));
    EXPECT_EQ(lookUp.render(input).error(), PF_Err_NONE) << "the next frame is served";
}

} // namespace
