// The shell's commands, sent to the test plug-ins through EntryPointFunc as the host sends
// them.

#include "ShellTestSupport.h"

#include <cstring>
#include <string>
#include <vector>

using namespace shelltest;

namespace {

// The tests count this text to tell how many contexts were built, so the two spaces after the
// colon are part of the match. A set-up prints it once for the root, and a thread's first render
// prints it once more.
constexpr const char* kBannerLine = "OpenGL Version:  ";

class ShellCommandTest : public PluginTest {};

// Runs the inherited helpers against the second test plug-in. The tests on this fixture pin down
// where it differs from the default one: GL errors go unreported, the host's out_flags survive,
// set-up registers a name and set-down disposes handles.
class ShellVariantCommandTest : public PluginTest {
 protected:
  const char* pluginPath() const override { return kTestPluginVariant; }
};

TEST_F(ShellCommandTest, SelectorsWithoutHandlerReturnZeroAndDoNothing) {
  const kxplatform::LiveObjects before = kxplatform::liveObjects();
  kxplatform::resetCallCounts();
  // The list mixes a named command, small numbers, one far above them and a negative one, so a
  // lookup that indexes by selector without a range check would show up here.
  for (const PF_Cmd cmd : std::vector<PF_Cmd>{PF_Cmd_RENDER, 5, 22, 25, 1000, -1}) {
    PF_OutData out;
    // A non-zero fill makes a stray write of zero visible too, which a zeroed record would hide.
    std::memset(&out, 0x5A, sizeof out);
    PF_OutData untouched = out;
    EXPECT_EQ(host.send(*plugin, cmd, out), PF_Err_NONE) << "selector " << cmd;
    EXPECT_EQ(std::memcmp(&out, &untouched, sizeof out), 0) << "selector " << cmd;
  }
  // Zero calls to both functions show that an unhandled selector returns before the shell saves or
  // switches the current context.
  EXPECT_EQ(kxplatform::callCount("wglMakeCurrent"), 0);
  EXPECT_EQ(kxplatform::callCount("wglGetCurrentContext"), 0);
  EXPECT_TRUE(sameLiveObjects(kxplatform::liveObjects(), before));
  EXPECT_EQ(host.acquired(kPFANSISuite, 1), 0);
  EXPECT_TRUE(hostContextCurrent());
}

// One acquire matched by one release shows that the handler hands the suite back on the success
// path.
TEST_F(ShellCommandTest, AboutWritesNameAndVersionThroughTheAnsiSuite) {
  PF_OutData out{};
  ASSERT_EQ(host.send(*plugin, PF_Cmd_ABOUT, out), PF_Err_NONE);
  EXPECT_STREQ(out.return_msg, "Test Plugin v1.0\rTest Plugin");
  EXPECT_EQ(host.acquired(kPFANSISuite, 1), 1);
  EXPECT_EQ(host.released(kPFANSISuite, 1), 1);
}

// The variant's own name appears in both halves of the message, so the text comes from the
// plug-in's descriptor and not from a constant in the shell.
TEST_F(ShellVariantCommandTest, AboutUsesTheDescriptorsName) {
  PF_OutData out{};
  ASSERT_EQ(host.send(*plugin, PF_Cmd_ABOUT, out), PF_Err_NONE);
  EXPECT_STREQ(out.return_msg, "Test Plugin Variant v1.0\rTest Plugin Variant");
}

// The suite's refusal is thrown as 13 inside the handler; the host sees 516.
TEST_F(ShellCommandTest, MissingAnsiSuiteAnswers516AndLeavesTheMessage) {
  host.refuseSuite(kPFANSISuite, 1);
  PF_OutData out{};
  // The marker text shows that the handler fails before it writes anything; a cleared or
  // half-formatted message would replace it.
  std::strcpy(out.return_msg, "before");
  EXPECT_EQ(host.send(*plugin, PF_Cmd_ABOUT, out), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_STREQ(out.return_msg, "before");
  EXPECT_TRUE(host.suitesBalanced());
}

TEST_F(ShellCommandTest, MissingRecordsAnswer516) {
  for (const PF_Cmd cmd : std::vector<PF_Cmd>{PF_Cmd_ABOUT, PF_Cmd_GLOBAL_SETUP, PF_Cmd_SMART_PRE_RENDER}) {
    // Calls the entry point directly, because host.send supplies the records that must be null
    // here. Each of the three handlers has to answer with an error code instead of reading through
    // a null pointer.
    EXPECT_EQ(plugin->entry()(cmd, nullptr, nullptr, nullptr, nullptr, nullptr), PF_Err_BAD_CALLBACK_PARAM)
        << "selector " << cmd;
  }
  EXPECT_TRUE(hostContextCurrent());
}

TEST_F(ShellCommandTest, ParamsSetupIsThePluginsOwn) {
  PF_OutData out{};
  ASSERT_EQ(host.send(*plugin, PF_Cmd_PARAMS_SETUP, out), PF_Err_NONE);
  // One parameter is added but the count is 2, because After Effects counts the input layer as
  // parameter 0. The added parameter is therefore index 1, the one that later tests set with
  // host.setParam(1, 1).
  EXPECT_EQ(out.num_params, 2);
  ASSERT_EQ(host.addedParams().size(), 1u);
  EXPECT_STREQ(host.addedParams()[0].name, "Provoke GL Error");
  EXPECT_EQ(host.addedParams()[0].uu.id, 1);
}

TEST_F(ShellCommandTest, GlobalSetupWritesTheFlagWordsAndMakesTheLegacyRoot) {
  const kxplatform::LiveObjects before = kxplatform::liveObjects();
  // Counting starts here so that the WGL calls made while the fixture was built do not enter the
  // totals below.
  kxplatform::resetCallCounts();
  PF_OutData out{};
  out.out_flags = 0x7F;  // the host's value is replaced
  StdoutCapture capture;
  ASSERT_EQ(globalSetup(out), PF_Err_NONE);
  const std::string printed = capture.take();

  EXPECT_EQ(out.my_version, 0x80001u);
  EXPECT_EQ(out.out_flags, 0);
  EXPECT_EQ(out.out_flags2, 0x400);
  EXPECT_TRUE(hostContextCurrent());
  // One banner and one legacy creation belong to the root. No attribute-based creation may happen
  // yet, since that call serves the render threads' contexts, which are built at the first render.
  EXPECT_EQ(occurrences(printed, kBannerLine), 1) << printed;
  EXPECT_EQ(kxplatform::callCount("wglCreateContext"), 1);
  EXPECT_EQ(kxplatform::callCount("wglCreateContextAttribsARB"), 0);
  const kxplatform::LiveObjects after = kxplatform::liveObjects();
  // The root stays alive after set-up together with its own window class and window, so each count
  // is exactly one higher until set-down.
  EXPECT_EQ(after.windowClasses, before.windowClasses + 1);
  EXPECT_EQ(after.windows, before.windows + 1);
  EXPECT_EQ(after.renderingContexts, before.renderingContexts + 1);
}

TEST_F(ShellCommandTest, GlobalSetupWithoutHostContextLeavesNoneCurrent) {
  // Clears the context that the fixture made current. Set-up and set-down must then restore
  // "none", and must not leave the plug-in's root current on the host's thread.
  wglMakeCurrent(nullptr, nullptr);
  ASSERT_EQ(globalSetup(), PF_Err_NONE);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
  EXPECT_EQ(wglGetCurrentDC(), nullptr);
  ASSERT_EQ(globalSetdown(), PF_Err_NONE);
  EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

TEST_F(ShellCommandTest, GlobalSetdownWithoutRenderDeletesTheRendererAndEveryContext) {
  const kxplatform::LiveObjects before = kxplatform::liveObjects();
  ASSERT_EQ(globalSetup(), PF_Err_NONE);
  // Capturing begins after set-up, so the text holds just what set-down prints.
  StdoutCapture capture;
  ASSERT_EQ(globalSetdown(), PF_Err_NONE);
  const std::string printed = capture.take();
  // The renderer exists even though no frame was drawn. The root has to be current while it is
  // deleted, because GL calls in its destructor need a context.
  EXPECT_NE(printed.find("TestRender deleted after 0 frames, root current: yes"), std::string::npos) << printed;
  EXPECT_TRUE(hostContextCurrent());
  EXPECT_TRUE(sameLiveObjects(kxplatform::liveObjects(), before)) << describe(kxplatform::liveObjects());
}

TEST_F(ShellCommandTest, GlobalSetdownAfterRendersReleasesEverything) {
  const kxplatform::LiveObjects before = kxplatform::liveObjects();
  ASSERT_EQ(globalSetup(), PF_Err_NONE);
  // The frame number rises from 1 to 2 while the thread id stays 0, so both renders reach the same
  // renderer. Set-down now has a thread context to release besides the root, and the live counts
  // must still return to the starting values.
  EXPECT_EQ(render(), "thread 0 frame 1 pending none");
  EXPECT_EQ(render(), "thread 0 frame 2 pending none");
  StdoutCapture capture;
  ASSERT_EQ(globalSetdown(), PF_Err_NONE);
  const std::string printed = capture.take();
  EXPECT_NE(printed.find("TestRender deleted after 2 frames, root current: yes"), std::string::npos) << printed;
  EXPECT_TRUE(hostContextCurrent());
  EXPECT_TRUE(sameLiveObjects(kxplatform::liveObjects(), before)) << describe(kxplatform::liveObjects());
}

// The renderer deleted at set-down is made again by the next set-up: its frame count starts
// over, and the thread keeps its id under a new context.
TEST_F(ShellCommandTest, GlobalSetupAfterSetdownStartsAfresh) {
  const kxplatform::LiveObjects before = kxplatform::liveObjects();
  for (int load = 0; load < 3; ++load) {
    StdoutCapture capture;
    ASSERT_EQ(globalSetup(), PF_Err_NONE) << "set-up " << load;
    EXPECT_EQ(render(), "thread 0 frame 1 pending none") << "set-up " << load;
    ASSERT_EQ(globalSetdown(), PF_Err_NONE);
    const std::string printed = capture.take();
    // Two banners per round: one for the root at set-up and one for the thread's context at its
    // first render. A thread that held on to its context from the previous round would print just
    // one.
    EXPECT_EQ(occurrences(printed, kBannerLine), 2) << printed;
    EXPECT_EQ(occurrences(printed, "TestRender deleted after 1 frames"), 1) << printed;
    EXPECT_TRUE(hostContextCurrent());
  }
  EXPECT_TRUE(sameLiveObjects(kxplatform::liveObjects(), before)) << describe(kxplatform::liveObjects());
}

// A second set-down finds nothing left to delete, yet must still succeed and leave the host's
// context current.
TEST_F(ShellCommandTest, GlobalSetdownTwiceDeletesTheRendererOnce) {
  ASSERT_EQ(globalSetup(), PF_Err_NONE);
  StdoutCapture capture;
  ASSERT_EQ(globalSetdown(), PF_Err_NONE);
  ASSERT_EQ(globalSetdown(), PF_Err_NONE);
  EXPECT_EQ(occurrences(capture.take(), "TestRender deleted"), 1);
  EXPECT_TRUE(hostContextCurrent());
}

TEST_F(ShellCommandTest, SecondGlobalSetupKeepsTheRoot) {
  const kxplatform::LiveObjects before = kxplatform::liveObjects();
  ASSERT_EQ(globalSetup(), PF_Err_NONE);
  ASSERT_EQ(globalSetup(), PF_Err_NONE);
  // One context more than before, not two: the second set-up reuses the root. Set-ups are not
  // counted either, so the single set-down below is enough to release it.
  EXPECT_EQ(kxplatform::liveObjects().renderingContexts, before.renderingContexts + 1);
  ASSERT_EQ(globalSetdown(), PF_Err_NONE);
  EXPECT_TRUE(sameLiveObjects(kxplatform::liveObjects(), before)) << describe(kxplatform::liveObjects());
}

TEST_F(ShellCommandTest, SmartRenderReturnsCheckoutErrorsBeforeAnyGlCall) {
  ASSERT_EQ(globalSetup(), PF_Err_NONE);
  // Set-up makes WGL calls of its own, so the counters are cleared after it and the zeros below
  // speak for the renders alone.
  kxplatform::resetCallCounts();
  host.layerPixelsError = 7;
  PF_Err error = PF_Err_NONE;
  render(&error);
  EXPECT_EQ(error, 7);
  // The first error has to be lifted before the second is armed; otherwise the render could stop
  // at the layer pixels again and never show the output error. The host's codes 7 and 8 come back
  // unchanged, unlike the shell's own failures, which become 516.
  host.layerPixelsError = PF_Err_NONE;
  host.outputError = 8;
  render(&error);
  EXPECT_EQ(error, 8);
  EXPECT_EQ(kxplatform::callCount("wglGetCurrentContext"), 0);
  EXPECT_EQ(kxplatform::callCount("wglMakeCurrent"), 0);
  EXPECT_TRUE(hostContextCurrent());
}

TEST_F(ShellCommandTest, GlErrorsAreReportedAtTheCallThatRaisedThem) {
  ASSERT_EQ(globalSetup(), PF_Err_NONE);
  // Switches on "Provoke GL Error", which makes the renderer raise GL_INVALID_ENUM.
  host.setParam(1, 1);
  StdoutCapture capture;
  // Nothing is pending at the end of the frame because the report already fetched the error, and
  // fetching it with glGetError clears it.
  EXPECT_EQ(render(), "thread 0 frame 1 pending none");
  EXPECT_EQ(occurrences(capture.take(), "error: GL_INVALID_ENUM\n"), 1);
}

TEST_F(ShellVariantCommandTest, NoGlErrorReport) {
  ASSERT_EQ(globalSetup(), PF_Err_NONE);
  host.setParam(1, 1);
  StdoutCapture capture;
  // With no report to fetch it, the provoked error is still pending when the renderer looks.
  EXPECT_EQ(render(), "thread 0 frame 1 pending GL_INVALID_ENUM");
  const std::string printed = capture.take();
  EXPECT_EQ(occurrences(printed, "error: "), 0) << printed;
  // The banner of the thread's new context shows that the capture was working, so the zero above
  // means silence and not lost output.
  EXPECT_EQ(occurrences(printed, kBannerLine), 1) << printed;
}

TEST_F(ShellVariantCommandTest, GlobalSetupKeepsTheHostsOutFlagsAndRegisters) {
  PF_OutData out{};
  // This bit must survive: 0x10 combined with the plug-in's own 0x2008002 gives 0x2008012. The
  // default plug-in overwrites the host's value instead.
  out.out_flags = 0x10;
  ASSERT_EQ(globalSetup(out), PF_Err_NONE);
  EXPECT_EQ(out.my_version, 0x80001u);
  EXPECT_EQ(out.out_flags, 0x2008012);
  EXPECT_EQ(out.out_flags2, 0x1400);
  EXPECT_EQ(host.registeredName(), "Test Plugin Variant");
  EXPECT_EQ(host.acquired(kAEGPUtilitySuite, 13), 1);
  EXPECT_TRUE(host.suitesBalanced());
  EXPECT_TRUE(hostContextCurrent());
}

TEST_F(ShellVariantCommandTest, RefusedRegistrationSuiteAnswers516WithoutRoot) {
  const kxplatform::LiveObjects before = kxplatform::liveObjects();
  host.refuseSuite(kAEGPUtilitySuite, 13);
  // Registration comes before the root is made, so a refused suite ends set-up with no name
  // registered and no window, class or context to release.
  EXPECT_EQ(globalSetup(), PF_Err_BAD_CALLBACK_PARAM);
  EXPECT_EQ(host.registeredName(), "");
  EXPECT_TRUE(sameLiveObjects(kxplatform::liveObjects(), before)) << describe(kxplatform::liveObjects());
  EXPECT_TRUE(hostContextCurrent());
}

TEST_F(ShellVariantCommandTest, GlobalSetdownDisposesTheHostsHandles) {
  // The handles are just addresses of these locals. The test compares them as pointers, which is
  // enough to see which ones were disposed and in what order.
  void* sequenceBlock = nullptr;
  void* globalBlock = nullptr;
  host.sequenceData = &sequenceBlock;
  host.globalData = &globalBlock;
  ASSERT_EQ(globalSetup(), PF_Err_NONE);
  PF_OutData out{};
  // The record has to carry the handles as the host would pass them, so the test fills it by hand
  // instead of using the globalSetdown helper.
  out.sequence_data = host.sequenceData;
  out.global_data = host.globalData;
  ASSERT_EQ(host.send(*plugin, PF_Cmd_GLOBAL_SETDOWN, out), PF_Err_NONE);
  // Vector equality also fixes the order, sequence data first and global data second, and rules
  // out a double disposal.
  EXPECT_EQ(host.disposedHandles(), (std::vector<PF_Handle>{host.sequenceData, host.globalData}));
  EXPECT_EQ(out.sequence_data, nullptr);
  EXPECT_EQ(out.global_data, host.globalData);
  EXPECT_TRUE(hostContextCurrent());
}

// Disposal is particular to the variant. Here the host holds a sequence handle as well, and the
// default plug-in must not dispose it.
TEST_F(ShellCommandTest, GlobalSetdownLeavesTheHostsHandlesAlone) {
  void* block = nullptr;
  host.sequenceData = &block;
  ASSERT_EQ(globalSetup(), PF_Err_NONE);
  ASSERT_EQ(globalSetdown(), PF_Err_NONE);
  EXPECT_TRUE(host.disposedHandles().empty());
}

// ---- smart pre-render ----

TEST_F(ShellCommandTest, PreRenderWidensTheOutputByTheInputsRectangles) {
  // Rectangles are listed as left, top, right, bottom. The result rectangle and the maximum
  // rectangle are widened separately. In the second row {10, 10, 20, 20} and {0, 12, 15, 40} give
  // the smaller left and top, 0 and 10, and the larger right and bottom, 20 and 40. In the third
  // row {100, 100, 100, 200} has height but no width, so it counts as empty and must not stretch
  // the output to 100.
  struct Case {
    const char* what;
    PF_LRect output, maxOutput;
    PF_LRect input, maxInput;
    PF_LRect expected, expectedMax;
  };
  const std::vector<Case> cases = {
      {"empty output takes the input's", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 64, 32}, {-8, -8, 72, 40},
       {0, 0, 64, 32}, {-8, -8, 72, 40}},
      {"bounding box of both", {10, 10, 20, 20}, {5, 5, 30, 30}, {0, 12, 15, 40}, {-1, 0, 16, 50},
       {0, 10, 20, 40}, {-1, 0, 30, 50}},
      {"empty input leaves the output", {10, 10, 20, 20}, {5, 5, 30, 30}, {100, 100, 100, 200}, {0, 0, 0, 0},
       {10, 10, 20, 20}, {5, 5, 30, 30}},
      {"each rectangle on its own", {0, 0, 0, 0}, {5, 5, 30, 30}, {1, 2, 3, 4}, {0, 0, 10, 10},
       {1, 2, 3, 4}, {0, 0, 30, 30}},
  };
  const auto same = [](const PF_LRect& a, const PF_LRect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  for (const Case& c : cases) {
    // Starts each row from a cleared result, so that no field of the previous row carries over.
    host.checkoutResult = {};
    host.checkoutResult.result_rect = c.input;
    host.checkoutResult.max_result_rect = c.maxInput;
    PF_PreRenderOutput output{};
    output.result_rect = c.output;
    output.max_result_rect = c.maxOutput;
    // An arbitrary value that must come back as it was: pre-render changes the rectangles and
    // leaves the flags alone.
    output.flags = 0x33;
    PF_RenderRequest request{};
    ASSERT_EQ(host.preRender(*plugin, request, output), PF_Err_NONE) << c.what;
    EXPECT_TRUE(same(output.result_rect, c.expected)) << c.what;
    EXPECT_TRUE(same(output.max_result_rect, c.expectedMax)) << c.what;
    EXPECT_EQ(output.flags, 0x33) << c.what;
    EXPECT_FALSE(output.solid) << c.what;
  }
  EXPECT_TRUE(hostContextCurrent());
}

TEST_F(ShellCommandTest, PreRenderChecksOutTheInputWithTheHostsRequest) {
  PF_RenderRequest request{};
  request.rect = {1, 2, 3, 4};
  request.field = 2;
  request.channel_mask = 0xE;
  request.preserve_rgb_of_zero_alpha = true;
  PF_PreRenderOutput output{};
  ASSERT_EQ(host.preRender(*plugin, request, output), PF_Err_NONE);
  ASSERT_EQ(host.layerCheckouts.size(), 1u);
  const FakeHost::LayerCheckout& checkout = host.layerCheckouts[0];
  EXPECT_EQ(checkout.index, 0);
  EXPECT_EQ(checkout.checkoutId, 0);
  // Comparing the whole record catches a request that is rebuilt field by field with one left out.
  EXPECT_EQ(std::memcmp(&checkout.request, &request, sizeof request), 0);
  // The test does not set the time values, so these are the fake host's own, passed through to the
  // checkout.
  EXPECT_EQ(checkout.time, 12);
  EXPECT_EQ(checkout.timeStep, 1);
  EXPECT_EQ(checkout.timeScale, 24u);
}

TEST_F(ShellCommandTest, PreRenderReturnsTheCheckoutErrorAndLeavesTheOutput) {
  host.checkoutLayerError = 521;
  // A wide input rectangle is set so that a union made in spite of the error would show: right
  // would become 100 instead of staying 2.
  host.checkoutResult.result_rect = {0, 0, 100, 100};
  PF_PreRenderOutput output{};
  output.result_rect = {1, 1, 2, 2};
  PF_RenderRequest request{};
  EXPECT_EQ(host.preRender(*plugin, request, output), 521);
  EXPECT_EQ(output.result_rect.right, 2);
  EXPECT_EQ(output.max_result_rect.right, 0);
}

// ---- OpenGL set-up faults ----

struct FaultCase {
  const char* what;
  const char* function;  // made to fail once; null with hideProc or hideExtension
  // In both tables each row sets exactly one of the three pointers. Failing a function tests a
  // call that goes wrong, while hiding a name tests a driver that does not offer it.
  const char* hideProc;
  const char* hideExtension;
};

// The fault stays armed until kxplatform::resetFaults, which the callers run after every row so
// that one fault cannot leak into the next.
void arm(const FaultCase& fault) {
  if (fault.function != nullptr) {
    kxplatform::failCall(fault.function, 0);
  }
  if (fault.hideProc != nullptr) {
    kxplatform::hideProcAddress(fault.hideProc);
  }
  if (fault.hideExtension != nullptr) {
    kxplatform::hideExtension(fault.hideExtension);
  }
}

// Every fault site of the root's construction ends global set-up with 516, releases what
// was made so far and leaves the host's context current; a set-up without the fault works.
TEST_F(ShellCommandTest, RootContextFaultsAnswer516AndReleaseEverything) {
  const std::vector<FaultCase> cases = {
      {"class registration", "RegisterClassExA", nullptr, nullptr},
      {"window creation", "CreateWindowExA", nullptr, nullptr},
      {"pixel format choice", "ChoosePixelFormat", nullptr, nullptr},
      {"pixel format setting", "SetPixelFormat", nullptr, nullptr},
      {"legacy context creation", "wglCreateContext", nullptr, nullptr},
      {"legacy make-current", "wglMakeCurrent", nullptr, nullptr},
      {"no wglGetExtensionsStringARB", nullptr, "wglGetExtensionsStringARB", nullptr},
      {"no WGL_ARB_create_context", nullptr, nullptr, "WGL_ARB_create_context"},
      {"no wglCreateContextAttribsARB", nullptr, "wglCreateContextAttribsARB", nullptr},
  };
  // Taken before any set-up, so a window class or window left over from a failed attempt makes the
  // comparison fail, as a leaked context does.
  const kxplatform::LiveObjects before = kxplatform::liveObjects();
  for (const FaultCase& fault : cases) {
    arm(fault);
    EXPECT_EQ(globalSetup(), PF_Err_BAD_CALLBACK_PARAM) << fault.what;
    // Faults are lifted before the checks, so these and the next row run on an undisturbed
    // platform.
    kxplatform::resetFaults();
    EXPECT_TRUE(hostContextCurrent()) << fault.what;
    EXPECT_TRUE(sameLiveObjects(kxplatform::liveObjects(), before))
        << fault.what << ": " << describe(kxplatform::liveObjects());
  }
  // The same loaded plug-in must succeed after all the failures, which shows that no half-built
  // root was kept.
  ASSERT_EQ(globalSetup(), PF_Err_NONE);
  EXPECT_EQ(render(), "thread 0 frame 1 pending none");
}

// The same for a render thread's first context: the thread keeps its id and the next render
// makes the context.
TEST_F(ShellCommandTest, ThreadContextFaultsAnswer516AndTheNextRenderRetries) {
  const std::vector<FaultCase> cases = {
      {"class registration", "RegisterClassExA", nullptr, nullptr},
      {"window creation", "CreateWindowExA", nullptr, nullptr},
      {"pixel format choice", "ChoosePixelFormat", nullptr, nullptr},
      {"pixel format setting", "SetPixelFormat", nullptr, nullptr},
      {"3.3 context creation", "wglCreateContextAttribsARB", nullptr, nullptr},
      {"3.3 make-current", "wglMakeCurrent", nullptr, nullptr},
      {"sharing with the root", "wglShareLists", nullptr, nullptr},
  };
  ASSERT_EQ(globalSetup(), PF_Err_NONE);
  // Taken after set-up, so the root is part of the baseline: a failed thread context must release
  // its own objects and leave the root standing.
  const kxplatform::LiveObjects before = kxplatform::liveObjects();
  for (const FaultCase& fault : cases) {
    arm(fault);
    StdoutCapture capture;
    PF_Err error = PF_Err_NONE;
    render(&error);
    kxplatform::resetFaults();
    EXPECT_EQ(error, PF_Err_BAD_CALLBACK_PARAM) << fault.what;
    // The banner must not appear for a context that was never completed, even when the fault
    // strikes late, as with make-current or sharing.
    EXPECT_EQ(occurrences(capture.take(), kBannerLine), 0) << fault.what;
    EXPECT_TRUE(hostContextCurrent()) << fault.what;
    EXPECT_TRUE(sameLiveObjects(kxplatform::liveObjects(), before))
        << fault.what << ": " << describe(kxplatform::liveObjects());
  }
  StdoutCapture capture;
  // After seven failed renders the thread still has id 0 and this is frame 1, so failed attempts
  // use up neither ids nor frame numbers.
  EXPECT_EQ(render(), "thread 0 frame 1 pending none");
  EXPECT_EQ(occurrences(capture.take(), kBannerLine), 1);
}

}  // namespace
