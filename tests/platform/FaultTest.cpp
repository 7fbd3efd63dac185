/*
 * Checks the platform layer's fault controls: calls that fail on demand, hidden procedure
 * addresses and extensions, and call counters. A fault is armed by function name with a number of
 * calls to let through and a number to fail, where -1 means no limit, and it counts calls from all
 * threads together. Arming is global state, so guards reset it at the end of a scope or test. The
 * tests look at both sides of a fault: the call fails with the right error and no side effect, and
 * afterwards it works again.
 */
#include "PlatformTestSupport.h"

#include <kxplatform/Faults.h>

#include <glbinding/gl/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace gl;
using kxtest::classDescription;
using kxtest::kCore33;
using kxtest::pluginPixelFormat;
using kxtest::RootContext;
using kxtest::TestContext;
using kxtest::TestWindow;

namespace {

// Pairs the result with the error code taken right after the call, before cleanup in the same case
// can overwrite it.
struct Outcome {
    bool ok;
    DWORD error;
};

// Callers put the platform call into the argument, so nothing runs between it and GetLastError().
// On success the code is forced to ERROR_SUCCESS, since a successful call need not clear an older
// error.
Outcome outcome(bool ok)
{
    return {ok, ok ? ERROR_SUCCESS : GetLastError()};
}

class PlatformFaultTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(root.ok); }

    // Clears what a test leaves armed, even when an ASSERT ends it early, so that it does not
    // carry over into the next test.
    kxplatform::FaultGuard faults;
    RootContext root;
};

// Each call the plug-ins guard can be made to fail once; the failure changes nothing and the
// next call goes through.
TEST_F(PlatformFaultTest, EachNamedCallFailsOnceAndThenWorks)
{
    const PIXELFORMATDESCRIPTOR descriptor = pluginPixelFormat();
    struct Case {
        const char* function;
        // Runs twice per case, first with the fault armed and then without, so it must clean up
        // after itself and check side effects for both results.
        std::function<Outcome()> attempt;
    };
    const std::vector<Case> cases = {
        {"RegisterClassExA",
         [] {
             // Unique, so the second attempt does not collide with an existing class.
             const std::string name = kxtest::uniqueClassName("Fault");
             const WNDCLASSEXA description = classDescription(name);
             const Outcome result = outcome(RegisterClassExA(&description) != 0);
             // Serves as probe and cleanup at once: unregistering succeeds only if the class
             // exists.
             const bool registered = UnregisterClassA(name.c_str(), nullptr) != FALSE;
             EXPECT_EQ(registered, result.ok) << "a failed registration leaves no class";
             return result;
         }},
        {"CreateWindowExA",
         [this] {
             const int windows = kxplatform::liveObjects().windows;
             // Borrows the root window's registered class, so that no registration is needed here.
             const HWND window = CreateWindowExA(0, root.window.className().c_str(), "f", 0, 0, 0, 8, 8, nullptr,
                                                 nullptr, nullptr, nullptr);
             const Outcome result = outcome(window != nullptr);
             EXPECT_EQ(kxplatform::liveObjects().windows, windows + (result.ok ? 1 : 0));
             if (window != nullptr) {
                 DestroyWindow(window);
             }
             return result;
         }},
        {"ChoosePixelFormat", [&] { return outcome(ChoosePixelFormat(root.window.dc(), &descriptor) != 0); }},
        {"SetPixelFormat",
         [&] {
             // A new window for each attempt, because a format can be set only once. It is made
             // without one, so a failed call must leave GetPixelFormat() at 0.
             TestWindow window(descriptor, false);
             const Outcome result = outcome(SetPixelFormat(window.dc(), 1, &descriptor) != FALSE);
             EXPECT_EQ(GetPixelFormat(window.dc()), result.ok ? 1 : 0);
             return result;
         }},
        {"wglCreateContext",
         [this] {
             const int contexts = kxplatform::liveObjects().renderingContexts;
             const HGLRC context = wglCreateContext(root.window.dc());
             const Outcome result = outcome(context != nullptr);
             EXPECT_EQ(kxplatform::liveObjects().renderingContexts, contexts + (result.ok ? 1 : 0));
             if (context != nullptr) {
                 wglDeleteContext(context);
             }
             return result;
         }},
        {"wglCreateContextAttribsARB",
         [this] {
             const auto create = kxtest::createContextAttribs();
             // Called through the looked-up pointer, which shows that the fault also reaches
             // functions obtained by address.
             const HGLRC context = create(root.window.dc(), root.context.get(), kCore33.data());
             const Outcome result = outcome(context != nullptr);
             if (context != nullptr) {
                 wglDeleteContext(context);
             }
             return result;
         }},
        {"wglMakeCurrent",
         [this] {
             const Outcome result = outcome(root.context.makeCurrent(root.window.dc()));
             EXPECT_EQ(wglGetCurrentContext(), result.ok ? root.context.get() : nullptr)
                 << "a failed make-current leaves no context current";
             return result;
         }},
        {"wglShareLists",
         [this] {
             const GLuint texture = kxtest::makeTexture(1, 1, {1, 2, 3, 4});
             // Has to be new for each attempt: it becomes current below, and a context that has
             // been current can no longer join.
             TestContext other = TestContext::withAttributes(root.window.dc(), nullptr, kCore33);
             const Outcome result = outcome(wglShareLists(root.context.get(), other.get()) != FALSE);
             {
                 kxtest::CurrentScope scope;
                 other.makeCurrent(root.window.dc());
                 // Sharing is tested by its effect: the root's texture name is known in the other
                 // context exactly when the call succeeded.
                 EXPECT_EQ(glIsTexture(texture) == GL_TRUE, result.ok);
             }
             // Needed before the deletion, because after a failed join the other context does not
             // know this texture.
             root.context.makeCurrent(root.window.dc());
             glDeleteTextures(1, &texture);
             return result;
         }},
    };
    for (const Case& c : cases) {
        kxplatform::resetCallCounts();
        // Armed directly before the attempt, since any other call to the same function in between
        // would use up the single failure.
        kxplatform::failCall(c.function, 0, 1);
        const Outcome failed = c.attempt();
        EXPECT_FALSE(failed.ok) << c.function;
        // The code a fault reports when none is given while arming.
        EXPECT_EQ(failed.error, ERROR_NOT_ENOUGH_MEMORY) << c.function;
        // The wglMakeCurrent case has just left no context current, and later steps rely on the
        // root.
        ASSERT_TRUE(root.context.makeCurrent(root.window.dc()));
        EXPECT_TRUE(c.attempt().ok) << c.function;
        // At least two, because surrounding code may call the same function. For wglMakeCurrent
        // the restore between the attempts counts as well, which makes three.
        EXPECT_GE(kxplatform::callCount(c.function), 2) << c.function;
        ASSERT_TRUE(root.context.makeCurrent(root.window.dc()));
    }
}

TEST_F(PlatformFaultTest, SkipThenFailCountsFromArming)
{
    const HDC dc = root.window.dc();
    const HGLRC context = root.context.get();
    struct Case {
        int skip;
        int count;
        std::vector<bool> expected;  // success of consecutive calls
    };
    // With skip 2 and count 1, calls 0 and 1 succeed, call 2 fails and call 3 succeeds. A count of
    // 0 lets everything through.
    const std::vector<Case> cases = {
        {1, 1, {true, false, true, true}},
        {0, 2, {false, false, true}},
        {2, 1, {true, true, false, true}},
        {0, 0, {true, true}},
    };
    for (const Case& c : cases) {
        // Arming starts the counting afresh, so calls from earlier rounds do not use up the skip.
        kxplatform::failCall("wglMakeCurrent", c.skip, c.count, ERROR_INVALID_HANDLE);
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            SetLastError(ERROR_SUCCESS);
            const bool ok = wglMakeCurrent(dc, context) != FALSE;
            EXPECT_EQ(ok, c.expected[i]) << "skip " << c.skip << " count " << c.count << " call " << i;
            if (!ok) {
                EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE) << "the armed error code";
            }
        }
    }
    ASSERT_TRUE(root.context.makeCurrent(dc));
}

TEST_F(PlatformFaultTest, UnlimitedFaultLastsUntilReset)
{
    kxplatform::failCall("ChoosePixelFormat", 0, 5);
    kxplatform::failCall("ChoosePixelFormat", 0, -1);  // replaces the first
    const PIXELFORMATDESCRIPTOR descriptor = pluginPixelFormat();
    // Ten calls go past the five of the first fault; had that one stayed in force, the sixth would
    // succeed.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(ChoosePixelFormat(root.window.dc(), &descriptor), 0) << i;
    }
    kxplatform::resetFaults();
    EXPECT_NE(ChoosePixelFormat(root.window.dc(), &descriptor), 0);
}

TEST_F(PlatformFaultTest, GuardResetsFaultsWhenItEnds)
{
    const PIXELFORMATDESCRIPTOR descriptor = pluginPixelFormat();
    {
        const kxplatform::FaultGuard inner;
        kxplatform::failCall("ChoosePixelFormat", 0, -1);
        kxplatform::hideProcAddress("wglCreateContextAttribsARB");
        kxplatform::hideExtension("WGL_ARB_create_context");
        // Confirms that the fault is really active, so that the success after the block can be put
        // down to the guard.
        EXPECT_EQ(ChoosePixelFormat(root.window.dc(), &descriptor), 0);
    }
    EXPECT_NE(ChoosePixelFormat(root.window.dc(), &descriptor), 0);
    EXPECT_NE(wglGetProcAddress("wglCreateContextAttribsARB"), nullptr);
    const auto getExtensions = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("wglGetExtensionsStringARB")));
    EXPECT_NE(std::string(getExtensions(root.window.dc())).find("WGL_ARB_create_context"), std::string::npos);
}

TEST_F(PlatformFaultTest, HiddenProcAddressIsNull)
{
    for (const char* name : {"wglGetExtensionsStringARB", "wglCreateContextAttribsARB"}) {
        // One guard per round: the name hidden in the first round must be visible in the second,
        // where it is the other one.
        const kxplatform::FaultGuard guard;
        kxplatform::hideProcAddress(name);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(wglGetProcAddress(name), nullptr) << name;
        EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND) << name;
        const char* other = std::string(name) == "wglGetExtensionsStringARB" ? "wglCreateContextAttribsARB"
                                                                             : "wglGetExtensionsStringARB";
        EXPECT_NE(wglGetProcAddress(other), nullptr) << "only " << name << " is hidden";
    }
}

TEST_F(PlatformFaultTest, HiddenExtensionLeavesTheOthers)
{
    // Fetched before hiding; the list is requested afterwards, so it has to reflect the change.
    const auto getExtensions = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("wglGetExtensionsStringARB")));
    ASSERT_NE(getExtensions, nullptr);
    kxplatform::hideExtension("WGL_ARB_create_context");
    const std::string text = getExtensions(root.window.dc());
    const std::string padded = " " + text + " ";
    EXPECT_EQ(padded.find(" WGL_ARB_create_context "), std::string::npos) << text;
    EXPECT_NE(padded.find(" WGL_ARB_extensions_string "), std::string::npos) << text;
    // The hidden name is a prefix of this one, so hiding must work on whole names.
    EXPECT_NE(padded.find(" WGL_ARB_create_context_profile "), std::string::npos) << text;
    // Removing a name must take one separator with it: "A B C" without B is "A C", with a single
    // space.
    EXPECT_EQ(text.find("  "), std::string::npos) << "no gap where it was: " << text;
}

TEST_F(PlatformFaultTest, CountersCountEveryCallFromEveryThread)
{
    kxplatform::resetCallCounts();
    EXPECT_EQ(kxplatform::callCount("wglGetCurrentContext"), 0);
    // One fault with three failures, shared by all the threads started below.
    kxplatform::failCall("GetStockObject", 0, 3);
    constexpr int kThreads = 8;
    constexpr int kCalls = 500;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kCalls; ++i) {
                if (GetStockObject(BLACK_BRUSH) == nullptr) {
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // 8 threads with 500 calls each make 4000. The three failing calls are included, so faults do
    // not hide calls from the counter.
    EXPECT_EQ(kxplatform::callCount("GetStockObject"), kThreads * kCalls);
    EXPECT_EQ(failures, 3) << "exactly the armed number of calls fail, whichever thread makes them";

    // The queries the host-context restore makes, and nothing else.
    kxplatform::resetCallCounts();
    // With the root current both comparisons are false, so the second query runs too and the
    // make-current is skipped, giving counts of 1, 1 and 0.
    if (wglGetCurrentContext() != root.context.get() || wglGetCurrentDC() != root.window.dc()) {
        wglMakeCurrent(root.window.dc(), root.context.get());
    }
    EXPECT_EQ(kxplatform::callCount("wglGetCurrentContext"), 1);
    EXPECT_EQ(kxplatform::callCount("wglGetCurrentDC"), 1);
    EXPECT_EQ(kxplatform::callCount("wglMakeCurrent"), 0);
}

} // namespace
