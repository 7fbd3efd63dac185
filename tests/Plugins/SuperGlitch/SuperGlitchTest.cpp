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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <set>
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

// Indices of the two controls in the host's parameter set. The effect reports three parameters
// because index 0 is the input layer, so the popup is 1 and the slider is 2, although they sit at
// 0 and 1 in `parameters().list()`.
constexpr int32_t kGlitchType = 1;
constexpr int32_t kSpeed = 2;
// Popup values count from 1, in the order of the item string "Block Glitch|Bad TV"; the effect
// subtracts 1 before it chooses a program.
constexpr double kBlockGlitch = 1;
constexpr double kBadTv = 2;
// Suite versions are part of the key by which the host counts and refuses suites, so these must
// equal the versions the plug-in asks for. With another number a count would read 0 and a refusal
// would not take hold.
constexpr int32_t kWorldSuiteVersion = 2;
constexpr int32_t kUtilitySuiteVersion = 13;

// The glitch a case expects to see drawn; `render` turns it into the popup's value, so its own
// numbering does not matter.
enum class Glitch { Block, BadTv };

// A layer time of time/scale seconds together with the Speed setting. The speed is a double
// because the host's parameter is set from one; `iTime` narrows it to float before multiplying, as
// the reference works in single precision. For example {15, 30, 0.5} gives 0.5 s * 0.5 = 0.25.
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
        // An unusable time counts as a failure, not as a match or a skip, so a badly chosen case
        // cannot go unnoticed.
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

// Loads the plug-in and sets it up for each test: GoogleTest builds a new fixture object per test,
// so the suite, handle and registration counts read by a test start afresh and can be compared
// with exact numbers.
class SuperGlitchTest : public ::testing::Test {
protected:
    // Sets both parameters on every call, so a frame does not depend on what an earlier frame of
    // the same test left in the host. Tests that need another output layout set the parameters
    // themselves and build their own request.
    FrameResult render(Glitch glitch, const Moment& at, const World& input) {
        host.parameters().set(kGlitchType, glitch == Glitch::Block ? kBlockGlitch : kBadTv);
        host.parameters().set(kSpeed, at.speed);
        return host.renderFrame(FrameRequest(input, FrameTime{at.time, 1, at.scale}));
    }

    // Must stay declared before `host`: members are initialised in the order of declaration, and
    // `host` is a reference into the session.
    PluginSession session{KX_SUPER_GLITCH_PLUGIN};
    kxhost::Host& host = session.host();
};

// The session has already run global set-up when the body starts, so the registrations, suite
// counts and parameters read here are what set-up left behind.
TEST_F(SuperGlitchTest, DeclaresItselfAndRegistersWithTheHost) {
    EXPECT_EQ(host.aboutText(), "Super Glitch v1.0\rSuper Glitch");

    const kxhost::PropertyList& list = host.plugin().properties();
    // One set of words is checked in two places, the plug-in's property list and what global
    // set-up reports to the host, so a change to one side alone fails the test.
    const kxtest::EffectWords words{0x80001, 0x2008002, 0x1400};
    kxtest::expectPropertyList(list, "KX Super Glitch", "KX_Super_Glitch", words);
    kxtest::expectGlobalWords(host, words);
    const kxhost::Property* spec = list.find(kxhost::pipl::kSpecVersion);
    ASSERT_NE(spec, nullptr);
    // Read as little-endian 16-bit numbers, the bytes are 13 and 14.
    EXPECT_EQ(spec->data, (std::vector<std::uint8_t>{13, 0, 14, 0}));
    EXPECT_EQ(host.registrations(), std::vector<std::string>{"Super Glitch"});
    // One acquire and one release by this point: the utility suite is given back during set-up and
    // not held for the life of the session.
    EXPECT_EQ(host.suiteCount(kAEGPUtilitySuite, kUtilitySuiteVersion).acquired, 1);
    EXPECT_EQ(host.suiteCount(kAEGPUtilitySuite, kUtilitySuiteVersion).released, 1);

    // One more than the two entries in the list, because the reported count includes the input
    // layer.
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
    // Where the plug-in's OpenGL calls cannot be seen from the test, an empty callback here would
    // say nothing about the plug-in, so the test is skipped, not passed.
    if (!kxtest::kPluginGlCallsVisible) {
        GTEST_SKIP() << kxtest::kPluginGlCallsHidden;
    }
    const World input = patternWorld(8, 4, PixelDepth::Sixteen);
    // A frame is rendered before the callback is looked at, so that one installed as late as the
    // first render would be found too.
    ASSERT_EQ(render(Glitch::Block, {3, 30, 1.0}, input).error(), PF_Err_NONE);
    EXPECT_FALSE(static_cast<bool>(glbinding::afterCallback()));
}

// One frame to compare with the formula. Row padding in these cases is a whole number of pixels,
// as the upload of 8-bit rows requires: 32 * 4 + 8 is two spare 8-bit pixels, 32 * 16 + 16 is one
// spare float pixel.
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
    // Each case gets a picture of its own, so a frame left over from the case before cannot pass
    // for the right one.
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
        // Stops the test before the comparison, since the ranges are meant for a frame of the
        // requested depth.
        ASSERT_EQ(result.output.depth(), c.depth);
        EXPECT_TRUE(matchesFormula(c.glitch, input, iTime, result.output));
    }
    // The world suite is taken and given back once per frame, whatever the depth, while the layer
    // suite is not touched. A case that ends early through an ASSERT leaves the test before these
    // counts, so they are read after complete runs.
    const auto frames = static_cast<long>(cases.size());
    EXPECT_EQ(host.suiteCount(kPFWorldSuite, kWorldSuiteVersion).acquired, frames);
    EXPECT_EQ(host.suiteCount(kPFWorldSuite, kWorldSuiteVersion).released, frames);
    EXPECT_EQ(host.suiteCount(kAEGPLayerSuite, 11).acquired, 0);
}

TEST_F(SuperGlitchTest, AFrameOfOneColourComesBackFromBlockGlitch) {
    // Slices and channel offsets move pixels of one colour onto pixels of the same colour.
    const std::vector<Argb> colours = {{1.0f, 0.2f, 0.6f, 0.9f}, {0.5f, 1.0f, 0.0f, 0.25f}, {0.0f, 0.0f, 0.0f, 0.0f}};
    // The reference is the input pixel itself. No range from the formula is needed, because the
    // result does not depend on which random numbers the chosen time gives.
    const kxtest::PixelReference unchanged = [](const Argb& in) { return in; };
    for (PixelDepth depth : {PixelDepth::Eight, PixelDepth::Sixteen, PixelDepth::Float}) {
        // Opaque, half transparent and fully transparent: the second goes through
        // premultiplication and back, and the third has no colour that a division by alpha could
        // restore.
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

// Two moments and whether their frames must be equal pixel for pixel. `same` is false where the
// animation has to have moved on.
struct TimingCase {
    const char* name;
    Glitch glitch;
    Moment first;
    Moment second;
    bool same;
};

// Compares frames with each other and not with the formula, so the times need not be predictable.
// At speed 1 the units 21 and 39 both fall in the step from 20 to 40, and 41 falls in the next. At
// speed 2 a step is 10 units, so 11 and 19 share one and 21 lies beyond it.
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
    // A varied pattern is needed: on a picture of one colour a moved slice would look like no
    // movement, and the cases that expect a difference would fail.
    const World input = patternWorld(32, 16, PixelDepth::Eight);
    for (const TimingCase& c : cases) {
        SCOPED_TRACE(c.name);
        const FrameResult first = render(c.glitch, c.first, input);
        const FrameResult second = render(c.glitch, c.second, input);
        ASSERT_EQ(first.error(), PF_Err_NONE);
        ASSERT_EQ(second.error(), PF_Err_NONE);
        // The result is turned into a bool because some cases expect the frames to differ, which
        // EXPECT_TRUE on the comparison could not express.
        EXPECT_EQ(static_cast<bool>(framesEqual(first.output, second.output)), c.same);
    }
}

// What the frame must show after a parameter fault: the glitch drawn, and whether the speed
// reached the animation time. With `speedRead` false the time is 0.
struct Drawn {
    Glitch glitch;
    bool speedRead;
};

// A failed check-in comes after the value has been read, so the type still counts as Block Glitch
// and a good speed still counts. A failed check-out leaves nothing to use. In both type faults the
// speed is skipped as well, which is why those frames stand at animation time 0.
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
        // At 8/30 s and speed 1.3 the time is about 0.347, which is step 12 of the Block Glitch
        // pattern, so a frame that used the speed can be told from one frozen at 0. The one Bad TV
        // case is compared at time 0, where its band size is predictable.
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
    // Counts from here to the end of the test, so the later expectations are totals over four
    // frames: the first Bad TV frame and the three of the loop.
    const kxtest::GlCallLog glCalls;
    // The first use of Bad TV, hence the one link. Block Glitch and the output pass were built by
    // the frame before the log, and do not appear in it.
    ASSERT_EQ(render(Glitch::BadTv, {15, 30, 1.0}, input).error(), PF_Err_NONE);
    EXPECT_EQ(glCalls.count("glLinkProgram"), 1);
    EXPECT_EQ(glCalls.count("glDrawArrays"), 2);  // the effect's pass and the output pass
    for (Glitch glitch : {Glitch::Block, Glitch::BadTv, Glitch::Block}) {
        const FrameResult result = render(glitch, {15, 30, 1.0}, input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        // 0.5 is the animation time of 15/30 s at speed 1. Checking the pixels after each switch
        // shows that the program kept from before is really the one in use, which call counts
        // alone would not.
        EXPECT_TRUE(matchesFormula(glitch, input, 0.5f, result.output));
    }
    EXPECT_EQ(glCalls.count("glLinkProgram"), 1);
    // Two compiles for the one program linked. The zero counts below mean that a second program
    // brings no vertex array or buffer data of its own.
    EXPECT_EQ(glCalls.count("glCompileShader"), 2);
    EXPECT_EQ(glCalls.count("glGenVertexArrays"), 0);
    EXPECT_EQ(glCalls.count("glBufferData"), 0);
}

TEST_F(SuperGlitchTest, ARefusedWorldSuiteEndsTheFrameWith516) {
    host.faults().refuseSuite(kPFWorldSuite, kWorldSuiteVersion);
    const World input = patternWorld(8, 4, PixelDepth::Sixteen);
    const FrameResult refused = render(Glitch::BadTv, {15, 30, 1.0}, input);
    // `render` is the code of the render command alone; PF_Err_BAD_CALLBACK_PARAM is the 516 of
    // the test's name.
    EXPECT_EQ(refused.render, PF_Err_BAD_CALLBACK_PARAM);
    // The early exit must still hand the host its own context back and keep no suite; otherwise
    // the host would go on drawing into the plug-in's context.
    EXPECT_TRUE(host.glContext().isCurrent());
    EXPECT_EQ(host.unreleasedSuites(), 0);
    // The same frame is then rendered without the fault, to show that the refusal left nothing
    // behind that spoils the next one.
    host.faults().clear();
    const FrameResult next = render(Glitch::BadTv, {15, 30, 1.0}, input);
    ASSERT_EQ(next.error(), PF_Err_NONE);
    EXPECT_TRUE(matchesFormula(Glitch::BadTv, input, 0.5f, next.output));
}

// Both handles are made by the host and disposed of by the plug-in in the set-down command. The
// two records differ afterwards: the sequence pointer comes back null, the global pointer
// unchanged.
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
    // That handle is already disposed of, so the pointer is cleared before another command can
    // pass it to the plug-in and have it disposed of twice.
    host.setGlobalData(nullptr);
}

// Platform faults and call counts come from the Linux stand-in.
#ifndef _WIN32
TEST(SuperGlitchSetupTest, ARootContextThatCannotBeMadeStillReleasesTheUtilitySuite) {
    // A second handle on the library, held around the host's own. RTLD_NODELETE keeps the code
    // mapped even after the last dlclose.
    void* const resident = dlopen(KX_SUPER_GLITCH_PLUGIN, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    ASSERT_NE(resident, nullptr) << dlerror();
    {
        // The host is made directly instead of through PluginSession, because global set-up has to
        // run with the fault in place. Set-up and set-down are therefore sent by hand, and the
        // inner block destroys the host before `resident` is closed.
        kxhost::Host host(kxhost::Plugin::load(KX_SUPER_GLITCH_PLUGIN));
        const kxplatform::FaultGuard platformFaults;
        kxplatform::failCall("wglCreateContext", 0);
        EXPECT_EQ(host.globalSetup(), PF_Err_BAD_CALLBACK_PARAM);
        // Lifts the fault before set-down, which makes OpenGL objects of its own. The call count
        // survives this, as the expectation of one attempt below relies on.
        kxplatform::resetFaults();
        // Registration comes before the root context; the suite is held across both.
        EXPECT_EQ(host.registrations(), std::vector<std::string>{"Super Glitch"});
        EXPECT_EQ(kxplatform::callCount("wglCreateContext"), 1);
        EXPECT_EQ(host.suiteCount(kAEGPUtilitySuite, kUtilitySuiteVersion).acquired, 1);
        EXPECT_EQ(host.suiteCount(kAEGPUtilitySuite, kUtilitySuiteVersion).released, 1);
        EXPECT_EQ(host.unreleasedSuites(), 0);
        EXPECT_TRUE(host.glContext().isCurrent());
        // Set-down has to succeed even though set-up failed halfway.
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
        // No platform call is made to fail here; the guard is present for the count of context
        // creations.
        const kxplatform::FaultGuard platformCounts;
        // The same code as when the root context fails, so the error alone does not tell where
        // set-up stopped. The empty registrations and the zero context count do.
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

// Rows that no Block Glitch slice covers at `randoms`, over the hash's spread.
std::vector<int> unshiftedRows(const BlockRandoms& randoms, int height) {
    // A row is left out as soon as one corner of the spread covers it, so the result errs towards
    // fewer rows. Callers must deal with an empty list.
    std::vector<int> rows;
    for (int y = 0; y < height; ++y) {
        // The row's centre as a fraction of the height, where the program samples it: row 0 of 8
        // lies at 0.0625.
        const float v = static_cast<float>((y + 0.5) / height);
        bool covered = false;
        for (int i = 0; i < 2; ++i) {
            for (float bottom : {randoms.sliceY[i] - glitchref::kHashSpread, randoms.sliceY[i] + glitchref::kHashSpread}) {
                for (float h : {randoms.sliceH[i] - glitchref::kHashSpread, randoms.sliceH[i] + glitchref::kHashSpread}) {
                    const float top = bottom + h * 0.25f;
                    // The slice's end wraps as fract does, but its start does not. A slice from
                    // 0.9 with `h` 0.8 would end at 1.1, which becomes 0.1, and no `v` is both at
                    // least 0.9 and below 0.1, so such a slice covers no row.
                    const float end = top - std::floor(top);
                    covered = covered || (v >= bottom && v < end);
                }
            }
        }
        if (!covered) {
            rows.push_back(y);
        }
    }
    return rows;
}

// The colour channel (1 red, 2 green, 3 blue) that Block Glitch takes from an offset
// position at `randoms`.
int displacedChannel(const BlockRandoms& randoms) {
    // Uses `rnd` without its spread, so a caller should pick a time at which it is further than
    // kHashSpread from 0.33 and 0.66. At 44/30 s it is 0.03 below 0.66, several times the spread.
    // Alpha (0) is not among the results.
    return randoms.rnd < 0.33f ? 1 : (randoms.rnd < 0.66f ? 2 : 3);
}

TEST_F(SuperGlitchTest, A16BitGradientKeepsItsLevelsWhereTheGlitchLeavesRowsInPlace) {
    // 8192 columns, every 16-bit colour channel a ramp over the host's 0..32768: through
    // 8-bit layers each would keep at most 129 of them.
    constexpr int kWidth = 8192;
    constexpr int kHeight = 8;
    World input(kWidth, kHeight, PixelDepth::Sixteen);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            PF_Pixel16& p = input.pixel16(x, y);
            // Opaque, so that premultiplying changes no level and a loss can come only from the
            // depth of the layers.
            p.alpha = 32768;
            p.red = static_cast<uint16_t>(x * 4);
            p.green = static_cast<uint16_t>(32768 - x * 4);
            // The modulus is 32769 because 32768 is itself a valid level: x = 4096 gives 32768 and
            // x = 4097 gives 3. The ramp starts halfway and wraps, yet still has 8192 different
            // values.
            p.blue = static_cast<uint16_t>((x * 4 + 16384) % 32769);
        }
    }
    const Moment at{7, 30, 1.0};
    const BlockRandoms randoms(at.iTime());
    ASSERT_TRUE(randoms.wellConditioned());
    const std::vector<int> rows = unshiftedRows(randoms, kHeight);
    // Without this an empty list would leave the level sets empty and report lost precision where
    // the chosen time is at fault.
    ASSERT_FALSE(rows.empty()) << "pick a time at which some row is left in place";
    const FrameResult result = render(Glitch::Block, at, input);
    ASSERT_EQ(result.error(), PF_Err_NONE);
    for (int channel = 1; channel <= 3; ++channel) {
        std::set<uint16_t> levels;
        for (int y : rows) {
            for (int x = 0; x < kWidth; ++x) {
                const PF_Pixel16& p = result.output.pixel16(x, y);
                levels.insert(channel == 1 ? p.red : (channel == 2 ? p.green : p.blue));
            }
        }
        // Half of the 8192 levels put in. The displaced channel is read to one side, and positions
        // past the edge clamp to one value, so not every level need survive; the demand is still
        // far above what 8 bits can carry.
        EXPECT_GE(levels.size(), 4096u) << "channel " << channel;
    }
}

TEST_F(SuperGlitchTest, AFloatFrameKeepsValuesAboveWhiteWhereTheGlitchPassesPixelsThrough) {
    // Colour ramps from 0.5 to about 9, alpha 1 or 0.5 by row, through the host's float
    // worlds. Where no slice covers a row, the channels that are not displaced are the input's,
    // within float rounding of the premultiplication and of the sample positions.
    constexpr int kWidth = 64;
    constexpr int kHeight = 16;
    World input(kWidth, kHeight, PixelDepth::Float);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float ramp = 0.5f + static_cast<float>(x) / 7.5f;
            // Every channel stays positive (green is lowest, at 0.25), so the relative tolerance
            // below does not shrink to zero. The rows of alpha 0.5 send values above white through
            // premultiplication and back.
            input.setArgb(x, y, Argb{y % 2 == 0 ? 1.0f : 0.5f, ramp, 2.0f * ramp - 0.75f, 10.0f - ramp});
        }
    }
    constexpr float kRelative = 1e-5f;
    // Counts comparisons, so that the test cannot pass because no row was left in place at the
    // chosen times.
    int checked = 0;
    for (const Moment at : {Moment{7, 30, 1.0}, Moment{44, 30, 1.0}, Moment{133, 30, 1.0}}) {
        SCOPED_TRACE(::testing::Message() << "time " << at.time << "/" << at.scale);
        const BlockRandoms randoms(at.iTime());
        ASSERT_TRUE(randoms.wellConditioned());
        const FrameResult result = render(Glitch::Block, at, input);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        for (int y : unshiftedRows(randoms, kHeight)) {
            for (int x = 0; x < kWidth; ++x) {
                const Argb in = input.argb(x, y);
                const Argb out = result.output.argb(x, y);
                for (int c = 0; c < 4; ++c) {
                    // This channel comes from an offset position and is not the input's pixel.
                    // Alpha is compared every time, since the skipped channel is 1, 2 or 3.
                    if (c == displacedChannel(randoms)) {
                        continue;
                    }
                    ++checked;
                    ASSERT_NEAR(out[c], in[c], kRelative * std::abs(in[c])) << "pixel " << x << "," << y << " channel " << c;
                }
            }
        }
    }
    EXPECT_GT(checked, 0);
}

// The share of channel values of `deep`, reduced to 8 bits, more than one level from `eight`.
double shareBeyondOneLevel(const World& eight, const World& deep) {
    // Expects two frames of equal, non-zero size: the loops run over the size of `eight`, and an
    // empty frame would divide zero by zero.
    long beyond = 0;
    long total = 0;
    for (int y = 0; y < eight.height(); ++y) {
        for (int x = 0; x < eight.width(); ++x) {
            const Argb a = eight.argb(x, y);
            const Argb b = deep.argb(x, y);
            for (int c = 0; c < 4; ++c) {
                const long level8 = std::lround(a[c] * 255.0f);
                // Clamped because a float channel may lie outside 0 to 1, which 8 bits cannot
                // hold. One level apart is accepted: 0.4980 and 0.4981 are almost equal, yet round
                // to 127 and 128... so rounding alone can cause it.
                const long levelDeep = std::lround(std::clamp(b[c], 0.0f, 1.0f) * 255.0f);
                beyond += std::abs(level8 - levelDeep) > 1 ? 1 : 0;
                ++total;
            }
        }
    }
    return static_cast<double>(beyond) / static_cast<double>(total);
}

TEST_F(SuperGlitchTest, OnePictureLooksTheSameAt8And16BitsAndInFloat) {
    // A picture of 8-bit levels, given at each depth; opaque but for a half-transparent band,
    // since an 8-bit render of a nearly transparent pixel is itself many levels off.
    constexpr int kWidth = 96;
    constexpr int kHeight = 48;
    World eight(kWidth, kHeight, PixelDepth::Eight);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            PF_Pixel8& p = eight.pixel8(x, y);
            p.alpha = y >= 20 && y < 28 ? 128 : 255;
            p.red = static_cast<uint8_t>((x * 255) / (kWidth - 1));
            p.green = static_cast<uint8_t>((y * 255) / (kHeight - 1));
            p.blue = static_cast<uint8_t>((x * 37 + y * 91) % 256);
        }
    }
    World sixteen(kWidth, kHeight, PixelDepth::Sixteen);
    World floating(kWidth, kHeight, PixelDepth::Float);
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Both deeper pictures are taken from the 8-bit one, so they hold exactly its levels
            // and the three inputs differ in storage alone.
            sixteen.setArgb(x, y, eight.argb(x, y));
            floating.setArgb(x, y, eight.argb(x, y));
        }
    }
    // Times such as 21/720 s, which the formula test could not use for Bad TV, are fine here: the
    // renders are compared with each other, and the same time gives the same band size at each
    // depth.
    const std::vector<std::pair<Glitch, Moment>> cases = {
        {Glitch::Block, {7, 30, 1.0}},  {Glitch::Block, {44, 30, 1.0}}, {Glitch::Block, {45, 24, 2.7}},
        {Glitch::BadTv, {15, 30, 1.0}}, {Glitch::BadTv, {21, 720, 1.0}}, {Glitch::BadTv, {45, 30, 1.3}},
        {Glitch::BadTv, {0, 30, 1.0}},
    };
    for (const auto& [glitch, at] : cases) {
        SCOPED_TRACE(::testing::Message() << (glitch == Glitch::Block ? "Block Glitch" : "Bad TV") << " at " << at.time
                                          << "/" << at.scale << " s, speed " << at.speed);
        const FrameResult base = render(glitch, at, eight);
        const FrameResult deep = render(glitch, at, sixteen);
        const FrameResult flt = render(glitch, at, floating);
        ASSERT_EQ(base.error(), PF_Err_NONE);
        ASSERT_EQ(deep.error(), PF_Err_NONE);
        ASSERT_EQ(flt.error(), PF_Err_NONE);
        // A frame has 96 * 48 * 4 = 18432 channel values, so 0.001 lets 18 of them be more than
        // one level off.
        EXPECT_LE(shareBeyondOneLevel(base.output, deep.output), 0.001) << "16-bit";
        EXPECT_LE(shareBeyondOneLevel(base.output, flt.output), 0.001) << "float";
    }
}

TEST_F(SuperGlitchTest, AFrameBeyondTheDriversLimitsEndsOutOfMemoryAndTheNextFrameRenders) {
    gl::GLint maxTexture = 0;
    {
        // A short-lived context of the test's own, since the limit can be queried only with a
        // context current. It is gone at the end of the block, so the host's context is made
        // current again afterwards.
        const kxtest::GlContext probe;
        gl::glGetIntegerv(gl::GL_MAX_TEXTURE_SIZE, &maxTexture);
    }
    host.glContext().makeCurrent();
    const World normal = patternWorld(32, 16, PixelDepth::Sixteen);
    // Builds the programs and contexts first, so the refused frames below meet a plug-in that is
    // already in use.
    ASSERT_EQ(render(Glitch::Block, {7, 30, 1.0}, normal).error(), PF_Err_NONE);
    for (PixelDepth depth : {PixelDepth::Eight, PixelDepth::Sixteen, PixelDepth::Float}) {
        SCOPED_TRACE(kxhost::bitsPerChannel(depth));
        // One column too many for a texture; two rows keep the memory for it small.
        const World wide(maxTexture + 1, 2, depth);
        const long handles = host.handlesAllocated();
        {
            const kxtest::GlCallLog glCalls;
            const FrameResult refused = render(Glitch::Block, {7, 30, 1.0}, wide);
            EXPECT_EQ(refused.render, PF_Err_OUT_OF_MEMORY);
            // The size is refused before anything is created, drawn or read back. Other OpenGL
            // calls, such as a query of the limit, are not ruled out.
            for (const char* drawing : {"glGenRenderbuffers", "glGenTextures", "glClear", "glDrawArrays",
                                        "glBlitFramebuffer", "glReadPixels"}) {
                EXPECT_EQ(glCalls.count(drawing), 0) << drawing;
            }
        }
        EXPECT_EQ(host.handlesAllocated(), handles) << "no read-back handle";
        EXPECT_TRUE(host.glContext().isCurrent());
        EXPECT_EQ(host.unreleasedSuites(), 0);
        // A normal 16-bit frame follows each refusal, so the plug-in must recover between refusals
        // and not just at the end.
        const FrameResult next = render(Glitch::Block, {7, 30, 1.0}, normal);
        ASSERT_EQ(next.error(), PF_Err_NONE);
        EXPECT_TRUE(matchesFormula(Glitch::Block, normal, Moment{7, 30, 1.0}.iTime(), next.output));
    }
    EXPECT_TRUE(host.violations().empty()) << ::testing::PrintToString(host.violations());
}

TEST_F(SuperGlitchTest, RowsThatAreNotWholePixelsAreRefusedOnUploadAndWrittenRightOnReadBack) {
    // Padding is in bytes, and what matters is whether it is a multiple of the pixel size (4, 8 or
    // 16 bytes). An input pad of 4 is one whole 8-bit pixel and is accepted, while 2 is half a
    // pixel and is refused. Output pads may be any size.
    struct Case {
        PixelDepth depth;
        int inputPad;   // bytes beyond the packed row
        int outputPad;
        bool refused;   // 516 before any OpenGL call
    };
    // 8-bit and 16-bit rows go to OpenGL by a row length in pixels; float rows through the
    // host's iteration, and the read-back copies each row at the output's own rowbytes.
    const std::vector<Case> cases = {
        {PixelDepth::Eight, 2, 0, true},   {PixelDepth::Sixteen, 2, 0, true}, {PixelDepth::Sixteen, 6, 0, true},
        {PixelDepth::Float, 4, 0, false},  {PixelDepth::Float, 8, 12, false}, {PixelDepth::Eight, 0, 2, false},
        {PixelDepth::Sixteen, 0, 6, false}, {PixelDepth::Eight, 4, 3, false},
    };
    constexpr int kWidth = 4;
    constexpr int kHeight = 6;
    const Moment at{7, 30, 1.0};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << kxhost::bitsPerChannel(c.depth) << "-bit, input pad " << c.inputPad
                                          << ", output pad " << c.outputPad);
        const int packed = kWidth * kxhost::bytesPerPixel(c.depth);
        const World packedInput = patternWorld(kWidth, kHeight, c.depth, 0, 3);
        World input(kWidth, kHeight, c.depth, packed + c.inputPad);
        for (int y = 0; y < kHeight; ++y) {
            // Copies the pixel bytes row by row, so both worlds hold the same picture and differ
            // in the distance between rows.
            std::copy_n(packedInput.row(y), packed, input.row(y));
        }
        // Set by hand because `render` offers no way to ask for the output's rowbytes.
        host.parameters().set(kGlitchType, kBlockGlitch);
        host.parameters().set(kSpeed, at.speed);
        FrameRequest request(input, FrameTime{at.time, 1, at.scale});
        request.outputRowbytes = packed + c.outputPad;
        if (c.refused) {
            const kxtest::GlCallLog glCalls;
            EXPECT_EQ(host.renderFrame(request).render, PF_Err_BAD_CALLBACK_PARAM);
            EXPECT_EQ(glCalls.total(), 0) << ::testing::PrintToString(glCalls.calls());
            // A refused frame has no output to compare.
            continue;
        }
        const FrameResult result = host.renderFrame(request);
        ASSERT_EQ(result.error(), PF_Err_NONE);
        ASSERT_EQ(result.output.rowbytes(), packed + c.outputPad);
        // Rendered from packed rows into packed rows, with the same parameters and time. The same
        // program on the same pixels must give equal frames, so the comparison needs no tolerance.
        const FrameResult reference = render(Glitch::Block, at, packedInput);
        ASSERT_EQ(reference.error(), PF_Err_NONE);
        EXPECT_TRUE(framesEqual(reference.output, result.output));
    }
}

} // namespace
