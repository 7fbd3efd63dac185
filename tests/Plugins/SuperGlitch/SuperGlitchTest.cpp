// KX Super Glitch loaded from build/plugins/KXSuperGlitch.aex by the stand-in host,
// rendering real frames on Mesa's software renderer, compared with the glitch programs'
// formulas computed here (GlitchReference.h).

#include "GlitchReference.h"
#include "PluginTestSupport.h"

#include "host/Plugin.h"
#include "tests/support/GlTestSupport.h"

#ifndef _WIN32
#include <kxplatform/Faults.h>
#endif

#include <glbinding/callbacks.h>

#include <gtest/gtest.h>

#ifndef _WIN32
#include <dlfcn.h>
#endif

#include <cstdint>
#include <string>
#include <vector>

namespace {

using glitchref::animationTime;
using glitchref::BadTvRandom;
using glitchref::BlockRandoms;
using glitchref::framesWithin;
using kxhost::Argb;
using kxhost::FrameRequest;
using kxhost::FrameResult;
using kxhost::FrameTime;
using kxhost::PixelDepth;
using kxhost::World;
using kxtest::framesEqual;
using kxtest::patternWorld;
using kxtest::PluginSession;

constexpr int32_t kGlitchType = 1;
constexpr int32_t kSpeed = 2;
constexpr double kBlockGlitch = 1;
constexpr double kBadTv = 2;
constexpr int32_t kWorldSuiteVersion = 2;
constexpr int32_t kUtilitySuiteVersion = 13;

enum class Glitch { Block, BadTv };

struct Moment {
    int32_t time;
    uint32_t scale;
    double speed;

    float iTime() const { return animationTime(time, scale, static_cast<float>(speed)); }
};

// The frame the formula gives at `iTime`, or a failure when the case cannot be predicted.
::testing::AssertionResult matchesFormula(Glitch glitch, const World& input, float iTime, const World& output) {
    if (glitch == Glitch::Block) {
        const BlockRandoms randoms(iTime);
        if (!randoms.wellConditioned()) {
            return ::testing::AssertionFailure() << "a random number lies at the edge of its range; pick another time";
        }
        return framesWithin(glitchref::blockGlitchFrame(input, randoms), output);
    }
    const BadTvRandom random(iTime);
    if (!random.wellConditioned()) {
        return ::testing::AssertionFailure() << "the band size is not predictable here; pick another time";
    }
    return framesWithin(glitchref::badTvFrame(input, random), output);
}

class SuperGlitchTest : public ::testing::Test {
protected:
    FrameResult render(Glitch glitch, const Moment& at, const World& input) {
        host.parameters().set(kGlitchType, glitch == Glitch::Block ? kBlockGlitch : kBadTv);
        host.parameters().set(kSpeed, at.speed);
        return host.renderFrame(FrameRequest(input, FrameTime{at.time, 1, at.scale}));
    }

    PluginSession session{KX_SUPER_GLITCH_PLUGIN};
    kxhost::Host& host = session.host();
};

TEST_F(SuperGlitchTest, DeclaresItselfAndRegistersWithTheHost) {
    EXPECT_EQ(host.aboutText(), "Super Glitch v1.0\rSuper Glitch");

    const kxhost::PropertyList& list = host.plugin().properties();
    const kxtest::EffectWords words{0x80001, 0x2008002, 0x1400};
    kxtest::expectPropertyList(list, "KX Super Glitch", "KX_Super_Glitch", words);
    kxtest::expectGlobalWords(host, words);
    const kxhost::Property* spec = list.find(kxhost::pipl::kSpecVersion);
    ASSERT_NE(spec, nullptr);
    EXPECT_EQ(spec->data, (std::vector<std::uint8_t>{13, 0, 14, 0}));
    EXPECT_EQ(host.registrations(), std::vector<std::string>{"Super Glitch"});
    EXPECT_EQ(host.suiteCount(kAEGPUtilitySuite, kUtilitySuiteVersion).acquired, 1);
    EXPECT_EQ(host.suiteCount(kAEGPUtilitySuite, kUtilitySuiteVersion).released, 1);

    EXPECT_EQ(host.reportedParamCount(), 3);
    const auto params = host.parameters().list();
    ASSERT_EQ(params.size(), 2u);
    const PF_ParamDef& type = params[0].def;
    EXPECT_STREQ(type.name, "Glitch Type");
    EXPECT_EQ(type.param_type, PF_Param_POPUP);
    EXPECT_EQ(type.uu.id, 1);
    EXPECT_EQ(type.flags, 0);
    EXPECT_EQ(type.u.pd.num_choices, 2);
    EXPECT_EQ(type.u.pd.value, 1);
    EXPECT_EQ(type.u.pd.dephault, 1);
    EXPECT_EQ(params[0].popupItems, "Block Glitch|Bad TV");

    kxtest::expectFloatSlider(params[1].def, {"Speed", kSpeed, 0.0f, 3.0f, 0.0f, 3.0f, 1.0, 1.0f, 1});
}

TEST_F(SuperGlitchTest, InstallsNoGlErrorReport) {
    if (!kxtest::kPluginGlCallsVisible) {
        GTEST_SKIP() << kxtest::kPluginGlCallsHidden;
    }
    const World input = patternWorld(8, 4, PixelDepth::Sixteen);
    ASSERT_EQ(render(Glitch::Block, {3, 30, 1.0}, input).error(), PF_Err_NONE);
    EXPECT_FALSE(static_cast<bool>(glbinding::afterCallback()));
}

struct FormulaCase {
    Glitch glitch;
    Moment at;
    PixelDepth depth;
    int rowbytes;  // 0: packed
};

TEST_F(SuperGlitchTest, RendersEachGlitchAsItsFormulaInEveryDepth) {
    // Bad TV's hash is predictable only at animation times that are powers of two (or 0,
    // where the band size is 0 and every pixel is sampled in place).
    const std::vector<FormulaCase> cases = {
        {Glitch::Block, {0, 30, 1.0}, PixelDepth::Eight, 0},
        {Glitch::Block, {7, 30, 1.0}, PixelDepth::Eight, 0},
        {Glitch::Block, {2, 30, 1.0}, PixelDepth::Eight, 0},   // red replaced, just below 0.33
        {Glitch::Block, {44, 30, 1.0}, PixelDepth::Eight, 0},  // green replaced, 0.03 below 0.66
        {Glitch::Block, {133, 30, 1.0}, PixelDepth::Eight, 32 * 4 + 8},
        {Glitch::Block, {45, 24, 2.7}, PixelDepth::Eight, 0},
        {Glitch::Block, {19, 30, 0.4}, PixelDepth::Sixteen, 0},
        {Glitch::Block, {77, 30, 1.0}, PixelDepth::Float, 32 * 16 + 16},
        {Glitch::BadTv, {0, 30, 2.0}, PixelDepth::Eight, 0},
        {Glitch::BadTv, {1, 64, 1.0}, PixelDepth::Eight, 0},
        {Glitch::BadTv, {3, 24, 1.0}, PixelDepth::Eight, 32 * 4 + 4},
        {Glitch::BadTv, {15, 30, 0.5}, PixelDepth::Eight, 0},
        {Glitch::BadTv, {30, 30, 2.0}, PixelDepth::Eight, 0},
        {Glitch::BadTv, {15, 30, 1.0}, PixelDepth::Sixteen, 0},
        {Glitch::BadTv, {0, 30, 1.0}, PixelDepth::Sixteen, 0},
        {Glitch::BadTv, {60, 30, 0.5}, PixelDepth::Float, 0},
    };
    int seed = 0;
    for (const FormulaCase& c : cases) {
        const float iTime = c.at.iTime();
        SCOPED_TRACE(::testing::Message() << (c.glitch == Glitch::Block ? "Block Glitch" : "Bad TV") << " at "
                                          << c.at.time << "/" << c.at.scale << " s, speed " << c.at.speed
                                          << " (animation time " << iTime << "), "
                                          << kxhost::bitsPerChannel(c.depth) << "-bit");
        const World input = patternWorld(32, 16, c.depth, c.rowbytes, seed++);
        const FrameResult result = render(c.glitch, c.at, input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        ASSERT_EQ(result.output.depth(), c.depth);
        EXPECT_TRUE(matchesFormula(c.glitch, input, iTime, result.output));
    }
    const auto frames = static_cast<long>(cases.size());
    EXPECT_EQ(host.suiteCount(kPFWorldSuite, kWorldSuiteVersion).acquired, frames);
    EXPECT_EQ(host.suiteCount(kPFWorldSuite, kWorldSuiteVersion).released, frames);
    EXPECT_EQ(host.suiteCount(kAEGPLayerSuite, 11).acquired, 0);
}

TEST_F(SuperGlitchTest, AFrameOfOneColourComesBackFromBlockGlitch) {
    // Slices and channel offsets move pixels of one colour onto pixels of the same colour.
    const std::vector<Argb> colours = {{1.0f, 0.2f, 0.6f, 0.9f}, {0.5f, 1.0f, 0.0f, 0.25f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    const kxtest::PixelReference unchanged = [](const Argb& in) { return in; };
    for (PixelDepth depth : {PixelDepth::Eight, PixelDepth::Sixteen, PixelDepth::Float}) {
        for (const Argb& colour : colours) {
            SCOPED_TRACE(::testing::Message() << kxhost::bitsPerChannel(depth) << "-bit, alpha " << colour[0]);
            World input(24, 12, depth);
            input.fill(colour);
            const FrameResult result = render(Glitch::Block, {41, 30, 1.7}, input);
            ASSERT_EQ(result.error(), PF_Err_NONE);
            // The 8-bit layers, and 0.01 level for the shader's arithmetic.
            EXPECT_TRUE(kxtest::framesNear(input, result.output, unchanged, kxtest::eightBitLayersAt(depth, 0.01f)));
        }
    }
}

struct TimingCase {
    const char* name;
    Glitch glitch;
    Moment first;
    Moment second;
    bool same;
};

TEST_F(SuperGlitchTest, SpeedAndLayerTimeDriveTheAnimation) {
    // At 720 units a second, one step of the Block Glitch pattern (1/36 s at speed 1) is 20.
    const std::vector<TimingCase> cases = {
        {"speed 0 freezes Block Glitch", Glitch::Block, {0, 720, 0.0}, {5000, 720, 0.0}, true},
        {"speed 0 freezes Bad TV", Glitch::BadTv, {130, 720, 0.0}, {7000, 720, 0.0}, true},
        {"layer time 0 whatever the speed", Glitch::Block, {0, 720, 3.0}, {9999, 720, 0.0}, true},
        {"layer time 0 whatever the speed, Bad TV", Glitch::BadTv, {0, 720, 2.5}, {0, 720, 0.3}, true},
        {"speed 1, within one step", Glitch::Block, {21, 720, 1.0}, {39, 720, 1.0}, true},
        {"speed 1, the next step", Glitch::Block, {39, 720, 1.0}, {41, 720, 1.0}, false},
        {"speed 2, within one step", Glitch::Block, {11, 720, 2.0}, {19, 720, 2.0}, true},
        {"speed 2, the next step", Glitch::Block, {19, 720, 2.0}, {21, 720, 2.0}, false},
        {"speed 2 at half the layer time is speed 1", Glitch::Block, {15, 720, 2.0}, {30, 720, 1.0}, true},
        {"Bad TV moves with every frame", Glitch::BadTv, {21, 720, 1.0}, {22, 720, 1.0}, false},
    };
    const World input = patternWorld(32, 16, PixelDepth::Eight);
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameResult first = render(c.glitch, c.first, input);
        const FrameResult second = render(c.glitch, c.second, input);
        ASSERT_EQ(first.error(), PF_Err_NONE);
        ASSERT_EQ(second.error(), PF_Err_NONE);
        EXPECT_EQ(static_cast<bool>(framesEqual(first.output, second.output)), c.same);
    }
}

struct Drawn {
    Glitch glitch;
    bool speedRead;
};

TEST_F(SuperGlitchTest, ParameterFaultsAreNotReturnedAndTheFrameUsesWhatWasRead) {
    // Set: Block Glitch at speed 1.3. A skipped or failed check-out reads a cleared record:
    // type 0 - 1 = -1 (Bad TV) and speed 0 (animation time 0).
    const std::vector<kxtest::ParameterFault<Drawn>> faults = {
        {"type check-out fails: speed is not checked out", kGlitchType, true, PF_Err_OUT_OF_MEMORY,
         {Glitch::BadTv, false}, 0},
        {"type check-in fails: speed is not checked out", kGlitchType, false, 7, {Glitch::Block, false}, 1},
        {"speed check-out fails", kSpeed, true, PF_Err_OUT_OF_MEMORY, {Glitch::Block, false}, 1},
        {"speed check-in fails after a good check-out", kSpeed, false, 7, {Glitch::Block, true}, 2},
    };
    const Moment at{8, 30, 1.3};
    const World input = patternWorld(32, 16, PixelDepth::Eight, 0, 5);
    const auto frame = [&] { return render(Glitch::Block, at, input); };
    const kxtest::FaultedFrame faulted{.render = frame, .checkins = 2, .errorReturned = false};
    kxtest::expectParameterFaults(host, faults, faulted, [&](const World& output, const Drawn& drawn) {
        return matchesFormula(drawn.glitch, input, drawn.speedRead ? at.iTime() : 0.0f, output);
    });
}

TEST_F(SuperGlitchTest, EachProgramIsBuiltAtItsFirstUseAndSwitchingBuildsNothing) {
    if (!kxtest::kPluginGlCallsVisible) {
        GTEST_SKIP() << kxtest::kPluginGlCallsHidden;
    }
    const World input = patternWorld(16, 8, PixelDepth::Eight);
    // The render thread's context exists before the log starts, so the log hears it.
    ASSERT_EQ(render(Glitch::Block, {3, 30, 1.0}, input).error(), PF_Err_NONE);
    const kxtest::GlCallLog glCalls;
    ASSERT_EQ(render(Glitch::BadTv, {15, 30, 1.0}, input).error(), PF_Err_NONE);
    EXPECT_EQ(glCalls.count("glLinkProgram"), 1);
    EXPECT_EQ(glCalls.count("glDrawArrays"), 2);  // the effect's pass and the output pass
    for (Glitch glitch : {Glitch::Block, Glitch::BadTv, Glitch::Block}) {
        const FrameResult result = render(glitch, {15, 30, 1.0}, input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        EXPECT_TRUE(matchesFormula(glitch, input, 0.5f, result.output));
    }
    EXPECT_EQ(glCalls.count("glLinkProgram"), 1);
    EXPECT_EQ(glCalls.count("glCompileShader"), 2);
    EXPECT_EQ(glCalls.count("glGenVertexArrays"), 0);
    EXPECT_EQ(glCalls.count("glBufferData"), 0);
}

TEST_F(SuperGlitchTest, ARefusedWorldSuiteEndsTheFrameWith516) {
    host.faults().refuseSuite(kPFWorldSuite, kWorldSuiteVersion);
    const World input = patternWorld(8, 4, PixelDepth::Sixteen);
    const FrameResult refused = render(Glitch::BadTv, {15, 30, 1.0}, input);
    EXPECT_EQ(refused.render, PF_Err_BAD_CALLBACK_PARAM);
    EXPECT_TRUE(host.glContext().isCurrent());
    EXPECT_EQ(host.unreleasedSuites(), 0);
    host.faults().clear();
    const FrameResult next = render(Glitch::BadTv, {15, 30, 1.0}, input);
    ASSERT_EQ(next.error(), PF_Err_NONE);
    EXPECT_TRUE(matchesFormula(Glitch::BadTv, input, 0.5f, next.output));
}

TEST_F(SuperGlitchTest, GlobalSetdownDisposesTheHostsDataHandles) {
    const PF_Handle sequence = host.newHandle(16);
    const PF_Handle global = host.newHandle(32);
    host.setSequenceData(sequence);
    host.setGlobalData(global);
    ASSERT_EQ(host.liveHandles(), 2);
    // Sent as a bare command, so that the host keeps what the output record says.
    EXPECT_EQ(host.sendCommand(PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);
    EXPECT_EQ(host.liveHandles(), 0);
    EXPECT_EQ(host.sequenceData(), nullptr);
    // The output record's global data is left as it came in.
    EXPECT_EQ(host.globalData(), global);
    host.setGlobalData(nullptr);
}

// Platform faults and call counts come from the Linux stand-in.
#ifndef _WIN32
TEST(SuperGlitchSetupTest, ARootContextThatCannotBeMadeStillReleasesTheUtilitySuite) {
    void* const resident = dlopen(KX_SUPER_GLITCH_PLUGIN, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(resident, nullptr) << dlerror();
    {
        kxhost::Host host(kxhost::Plugin::load(KX_SUPER_GLITCH_PLUGIN));
        const kxplatform::FaultGuard platformFaults;
        kxplatform::failCall("wglCreateContext", 0);
        EXPECT_EQ(host.globalSetup(), PF_Err_BAD_CALLBACK_PARAM);
        kxplatform::resetFaults();
        // Registration comes before the root context; the suite is held across both.
        EXPECT_EQ(host.registrations(), std::vector<std::string>{"Super Glitch"});
        EXPECT_EQ(kxplatform::callCount("wglCreateContext"), 1);
        EXPECT_EQ(host.suiteCount(kAEGPUtilitySuite, kUtilitySuiteVersion).acquired, 1);
        EXPECT_EQ(host.suiteCount(kAEGPUtilitySuite, kUtilitySuiteVersion).released, 1);
        EXPECT_EQ(host.unreleasedSuites(), 0);
        EXPECT_TRUE(host.glContext().isCurrent());
        EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
        EXPECT_TRUE(host.violations().empty()) << ::testing::PrintToString(host.violations());
    }
    dlclose(resident);
}

TEST(SuperGlitchSetupTest, ARefusedUtilitySuiteEndsGlobalSetupBeforeAnyContext) {
    // Kept mapped, as PluginSession does: the render target that set-down makes lives on.
    void* const resident = dlopen(KX_SUPER_GLITCH_PLUGIN, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(resident, nullptr) << dlerror();
    {
        kxhost::Host host(kxhost::Plugin::load(KX_SUPER_GLITCH_PLUGIN));
        host.faults().refuseSuite(kAEGPUtilitySuite, kUtilitySuiteVersion);
        const kxplatform::FaultGuard platformCounts;
        EXPECT_EQ(host.globalSetup(), PF_Err_BAD_CALLBACK_PARAM);
        EXPECT_TRUE(host.registrations().empty());
        EXPECT_EQ(kxplatform::callCount("wglCreateContext"), 0);
        EXPECT_TRUE(host.glContext().isCurrent());
        EXPECT_EQ(host.unreleasedSuites(), 0);
        host.faults().clear();
        EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
        EXPECT_TRUE(host.violations().empty()) << ::testing::PrintToString(host.violations());
    }
    dlclose(resident);
}
#endif

} // namespace
