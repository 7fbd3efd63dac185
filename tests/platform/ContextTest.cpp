/*
 * Exercises the WGL calls of the platform layer: creating contexts from attribute lists, making
 * them current, sharing objects between them and deleting them, within one thread and across
 * threads. The tests run on a fixture that brings up a root window and context first and checks at
 * the end that this root is current again, so a test that switches contexts has to switch back.
 * Refusals are judged by the return value together with the last-error code, which is thread-local
 * and is therefore usually cleared just before the call. Sharing is proved by content: a patterned
 * texture made in one context is read back in another.
 */
#include "PlatformTestSupport.h"

#include <kxplatform/Faults.h>

#include <glbinding/gl/gl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

using namespace gl;
using kxtest::CurrentScope;
using kxtest::kCore33;
using kxtest::makeTexture;
using kxtest::patternPixels;
using kxtest::readTexture;
using kxtest::RootContext;
using kxtest::TestContext;
using kxtest::TestWindow;

namespace {

// The default 0.0 doubles as "could not be read": no GL version has major 0, so atLeast() turns it
// down for every real minimum.
struct GlVersion {
    int major = 0;
    int minor = 0;
};

// Needs a current context, because glGetString returns null without one. Only the leading
// "major.minor" is parsed: "3.3.0 vendor text" gives 3 and 3, and the rest is ignored. If just one
// number converts, a fresh 0.0 is returned instead of the half-filled struct.
GlVersion currentVersion()
{
    GlVersion version;
    const auto* text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (text == nullptr || std::sscanf(text, "%d.%d", &version.major, &version.minor) != 2) {
        return {};
    }
    return version;
}

// A context below 3.2 does not know this query; GL then raises an error and leaves the variable
// alone, so the result is 0, which equals neither profile bit.
GLint currentProfileMask()
{
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    return mask;
}

// The minor number counts only when the majors are equal: 4.0 satisfies a minimum of 3.3 although
// 0 is less than 3, while 3.2 does not.
bool atLeast(GlVersion version, int major, int minor)
{
    return version.major > major || (version.major == major && version.minor >= minor);
}

// Each test gets its own root context, current on the test's thread when the body starts.
// Restoring it is part of every test's contract, since the check runs after the body, also when an
// ASSERT has left it early.
class PlatformContextTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so the bodies can use the root
    // without checking it again.
    void SetUp() override { ASSERT_TRUE(root.ok) << "no legacy context: " << GetLastError(); }
    void TearDown() override { EXPECT_EQ(wglGetCurrentContext(), root.context.get()) << "test left another context current"; }

    // Declared ahead of the root, so it is constructed first and destroyed last.
    kxplatform::FaultGuard faults;
    RootContext root;
};

TEST_F(PlatformContextTest, LegacyContextIsCompatibilityProfile)
{
    const GlVersion version = currentVersion();
    // Also protects the string built further down: a null version text would give major 0 and stop
    // the test here.
    ASSERT_GT(version.major, 0);
    // A legacy context may be any version; from 3.2 on it must carry the compatibility profile.
    if (atLeast(version, 3, 2)) {
        EXPECT_EQ(currentProfileMask(), static_cast<GLint>(GL_CONTEXT_COMPATIBILITY_PROFILE_BIT));
    }
    const std::string text = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // Some drivers name the profile in the version text. This check also covers contexts below
    // 3.2, for which the mask is not asked.
    EXPECT_EQ(text.find("Core"), std::string::npos) << text;
}

// For every case a context is created, the attribute list that reached the platform is compared
// with the one passed in, and the resulting version and profile are queried with that context
// current.
TEST_F(PlatformContextTest, AttributeContextsHonourVersionAndProfile)
{
    struct Case {
        const char* what;
        // Name and value pairs, closed by a single 0 in the place of the next name.
        std::vector<int> attributes;
        int major;
        int minor;
        GLint profile;  // 0: not checked (below 3.2)
    };
    // The first two cases expect the same result: a 3.3 request that names no profile gets core.
    // The last list holds just the terminator, so its minimum of 1.0 accepts any readable version.
    const std::vector<Case> cases = {
        {"3.3, profile by default", kCore33, 3, 3, static_cast<GLint>(GL_CONTEXT_CORE_PROFILE_BIT)},
        {"3.3 core",
         {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3, WGL_CONTEXT_PROFILE_MASK_ARB,
          WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0},
         3, 3, static_cast<GLint>(GL_CONTEXT_CORE_PROFILE_BIT)},
        {"3.3 compatibility",
         {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3, WGL_CONTEXT_PROFILE_MASK_ARB,
          WGL_CONTEXT_COMPATIBILITY_PROFILE_BIT_ARB, 0},
         3, 3, static_cast<GLint>(GL_CONTEXT_COMPATIBILITY_PROFILE_BIT)},
        {"2.1", {WGL_CONTEXT_MAJOR_VERSION_ARB, 2, WGL_CONTEXT_MINOR_VERSION_ARB, 1, 0}, 2, 1, 0},
        {"no attributes", {0}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        // Declared before the context, so the context is destroyed first and its window outlives
        // it.
        TestWindow window;
        ASSERT_TRUE(window.ready());
        TestContext context = TestContext::withAttributes(window.dc(), nullptr, c.attributes);
        ASSERT_TRUE(context) << c.what << ": error " << GetLastError();
        // Compared right after creation, as only the latest list is reported. The comparison
        // includes the closing 0.
        EXPECT_EQ(kxplatform::lastContextAttribs(), c.attributes) << c.what;
        {
            CurrentScope scope;
            ASSERT_TRUE(context.makeCurrent(window.dc())) << c.what;
            const GlVersion version = currentVersion();
            // A minimum, not an exact match: a request for 2.1 may be answered with a newer
            // version.
            EXPECT_TRUE(atLeast(version, c.major, c.minor))
                << c.what << ": got " << version.major << "." << version.minor;
            if (c.profile != 0) {
                EXPECT_EQ(currentProfileMask(), c.profile) << c.what;
            }
        }
        // Puts the root back before this round's context goes out of scope.
        root.context.makeCurrent(root.window.dc());
    }
}

// Each list breaks one rule and must yield no context plus the error code for that rule.
TEST_F(PlatformContextTest, InvalidAttributeListsAreRejected)
{
    struct Case {
        const char* what;
        std::vector<int> attributes;
        DWORD error;
    };
    // Version 3.4 fails although 3.3 and 4.0 exist, so a plain range check on the numbers is not
    // enough. Forward compatibility starts with 3.0, hence the refusal for 2.1. A profile mask of
    // 3 sets the core and compatibility bits together. In "no profile" the first 0 is the mask's
    // value and the second closes the list; an explicit empty mask is an error, while leaving the
    // attribute out is not.
    const std::vector<Case> cases = {
        {"version 3.4", {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 4, 0}, ERROR_INVALID_VERSION_ARB},
        {"version 5.0", {WGL_CONTEXT_MAJOR_VERSION_ARB, 5, 0}, ERROR_INVALID_VERSION_ARB},
        {"forward compatible 2.1",
         {WGL_CONTEXT_MAJOR_VERSION_ARB, 2, WGL_CONTEXT_MINOR_VERSION_ARB, 1, WGL_CONTEXT_FLAGS_ARB,
          WGL_CONTEXT_FORWARD_COMPATIBLE_BIT_ARB, 0},
         ERROR_INVALID_VERSION_ARB},
        {"unknown flag", {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_FLAGS_ARB, 0x100, 0}, ERROR_INVALID_VERSION_ARB},
        {"two profiles",
         {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3, WGL_CONTEXT_PROFILE_MASK_ARB, 3, 0},
         ERROR_INVALID_PROFILE_ARB},
        {"no profile",
         {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3, WGL_CONTEXT_PROFILE_MASK_ARB, 0, 0},
         ERROR_INVALID_PROFILE_ARB},
        {"unknown attribute", {0x1234, 1, 0}, ERROR_INVALID_PARAMETER},
        {"other layer plane", {WGL_CONTEXT_LAYER_PLANE_ARB, 1, 0}, ERROR_INVALID_PARAMETER},
    };
    // The raw entry point is used so that the handle and the error code can be inspected directly.
    // Looking it up needs a current context, which the fixture provides.
    const auto create = kxtest::createContextAttribs();
    ASSERT_NE(create, nullptr);
    for (const Case& c : cases) {
        // Neighbouring cases expect the same code, so a leftover from the previous one would pass
        // unnoticed without this reset.
        SetLastError(ERROR_SUCCESS);
        const HGLRC context = create(root.window.dc(), nullptr, c.attributes.data());
        EXPECT_EQ(context, nullptr) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        // The EXPECTs above do not stop the loop, so a context that was created against
        // expectation still has to be freed.
        if (context != nullptr) {
            wglDeleteContext(context);
        }
    }
    SetLastError(ERROR_SUCCESS);
    // A live handle of the wrong kind: being non-null and in use is not enough, the call has to
    // tell what the handle refers to.
    const HGLRC bogusShare = reinterpret_cast<HGLRC>(root.window.dc());
    EXPECT_EQ(create(root.window.dc(), bogusShare, kCore33.data()), nullptr) << "a device context is no share partner";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_OPERATION);
}

TEST_F(PlatformContextTest, ExtensionStringAndProcAddresses)
{
    // The detour through void (*)() keeps compilers from warning about a cast between unrelated
    // function types.
    const auto getExtensions = reinterpret_cast<PFNWGLGETEXTENSIONSSTRINGARBPROC>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("wglGetExtensionsStringARB")));
    ASSERT_NE(getExtensions, nullptr);
    const std::string extensions = getExtensions(root.window.dc());
    // With a space on both sides only whole names match. Otherwise WGL_ARB_create_context would
    // also be found inside WGL_ARB_create_context_profile.
    EXPECT_NE((" " + extensions + " ").find(" WGL_ARB_create_context "), std::string::npos) << extensions;
    EXPECT_NE((" " + extensions + " ").find(" WGL_ARB_create_context_profile "), std::string::npos) << extensions;
    EXPECT_NE(wglGetProcAddress("wglCreateContextAttribsARB"), nullptr);
    EXPECT_NE(wglGetProcAddress("glGenFramebuffers"), nullptr);
    EXPECT_EQ(wglGetProcAddress("wglNoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(wglGetProcAddress(nullptr), nullptr);

    // Like WGL, nothing is answered without a current context.
    CurrentScope scope;
    // Nothing below makes the root current again, so the check in TearDown depends on the scope
    // object restoring it.
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(wglGetProcAddress("wglCreateContextAttribsARB"), nullptr);
}

TEST_F(PlatformContextTest, ObjectsAreSharedOnlyWithSharingContexts)
{
    constexpr int kSize = 4;
    const std::vector<unsigned char> pixels = patternPixels(kSize, kSize, 1);
    const GLuint texture = makeTexture(kSize, kSize, pixels);
    ASSERT_NE(texture, 0u);
    // Establishes that reading back works at all, so that a mismatch in another context points to
    // sharing.
    ASSERT_EQ(readTexture(texture, kSize, kSize), pixels) << "the texture reads back where it was made";

    TestWindow window;
    ASSERT_TRUE(window.ready());
    TestContext sharing = TestContext::withAttributes(window.dc(), root.context.get(), kCore33);
    TestContext alone = TestContext::withAttributes(window.dc(), nullptr, kCore33);
    ASSERT_TRUE(sharing && alone);
    {
        CurrentScope scope;
        ASSERT_TRUE(sharing.makeCurrent(window.dc()));
        EXPECT_TRUE(glIsTexture(texture) == GL_TRUE);
        EXPECT_EQ(readTexture(texture, kSize, kSize), pixels);

        // Switches straight from one context to the other on the same window. Texture names belong
        // to a share group, and this context has made none, so the root's name must mean nothing
        // here.
        ASSERT_TRUE(alone.makeCurrent(window.dc()));
        EXPECT_FALSE(glIsTexture(texture) == GL_TRUE);
        EXPECT_TRUE(readTexture(texture, kSize, kSize).empty());
    }
    // The deletion needs a context that knows the name; in the unrelated one GL would silently
    // ignore it and the texture would stay.
    root.context.makeCurrent(root.window.dc());
    glDeleteTextures(1, &texture);
}

TEST_F(PlatformContextTest, ShareListsJoinsAContextAfterCreation)
{
    constexpr int kSize = 4;
    const std::vector<unsigned char> pixels = patternPixels(kSize, kSize, 2);
    const GLuint texture = makeTexture(kSize, kSize, pixels);

    TestWindow window;
    ASSERT_TRUE(window.ready());
    TestContext late = TestContext::withAttributes(window.dc(), nullptr, kCore33);
    ASSERT_TRUE(late);
    const HGLRC handle = late.get();
    {
        CurrentScope scope;
        // The plug-ins join a new context to the root before they first make it current.
        ASSERT_TRUE(wglShareLists(root.context.get(), late.get())) << GetLastError();
        EXPECT_EQ(late.get(), handle);
        ASSERT_TRUE(late.makeCurrent(window.dc()));
        EXPECT_TRUE(glIsTexture(texture) == GL_TRUE);
        EXPECT_EQ(readTexture(texture, kSize, kSize), pixels);

        // And objects made in it from now on are seen by the source.
        const std::vector<unsigned char> back = patternPixels(kSize, kSize, 3);
        const GLuint made = makeTexture(kSize, kSize, back);
        // The texture made in the late context is read and deleted from the root, since both now
        // belong to one group.
        ASSERT_TRUE(root.context.makeCurrent(root.window.dc()));
        EXPECT_EQ(readTexture(made, kSize, kSize), back);
        glDeleteTextures(1, &made);
        // By now the late context has been current, which gets an unrelated context refused in
        // ShareListsRefusals. Two contexts that already share are answered with success all the
        // same.
        EXPECT_TRUE(wglShareLists(root.context.get(), late.get())) << "sharing again is a no-op";
    }
    glDeleteTextures(1, &texture);
}

// Goes through the reasons for which a context may not join the root: it shares with another one
// already, is null, has been current before, or is current now on this or another thread.
TEST_F(PlatformContextTest, ShareListsRefusals)
{
    TestWindow window;
    ASSERT_TRUE(window.ready());
    TestContext first = TestContext::withAttributes(window.dc(), nullptr, kCore33);
    TestContext second = TestContext::withAttributes(window.dc(), first.get(), kCore33);
    TestContext loner = TestContext::withAttributes(window.dc(), nullptr, kCore33);
    ASSERT_TRUE(first && second && loner);

    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(wglShareLists(root.context.get(), second.get())) << "second already shares with first";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_OPERATION);
    // The error code is not cleared in between, but the expected one differs from that of the call
    // before, so a stale value would show.
    EXPECT_FALSE(wglShareLists(root.context.get(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    BOOL madeCurrent = FALSE;
    BOOL released = FALSE;
    // The thread is joined within the same statement, so the captured locals outlive it and the
    // plain BOOL can be read afterwards without a race.
    std::thread([&] { madeCurrent = wglMakeCurrent(window.dc(), loner.get()); }).join();
    ASSERT_TRUE(madeCurrent);
    // That thread ended with the context current and ending released it, but it has been
    // current: Wine refuses to share it, and so does the stand-in.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(wglShareLists(root.context.get(), loner.get()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_OPERATION);
    {
        // The context below is declared after the scope and is therefore destroyed before the
        // scope ends.
        CurrentScope scope;
        TestContext used = TestContext::withAttributes(window.dc(), nullptr, kCore33);
        ASSERT_TRUE(used && used.makeCurrent(window.dc()));
        EXPECT_FALSE(wglShareLists(root.context.get(), used.get())) << "current on this thread";
        EXPECT_EQ(GetLastError(), ERROR_INVALID_OPERATION);
    }

    std::thread holder;
    // The two flags form a handshake: the first tells this thread that the context is held, the
    // second lets the holder go. They are atomic because both threads touch them while running,
    // whereas the release result is read only after the join.
    std::atomic<bool> current{false};
    std::atomic<bool> done{false};
    TestContext busy = TestContext::withAttributes(window.dc(), nullptr, kCore33);
    holder = std::thread([&] {
        current = wglMakeCurrent(window.dc(), busy.get()) != FALSE;
        while (!done) {
            std::this_thread::yield();
        }
        released = wglMakeCurrent(nullptr, nullptr);
    });
    while (!current) {
        std::this_thread::yield();
    }
    // From the start of the holder to its join only EXPECT is used: an ASSERT would return early
    // and destroy a joinable thread, which terminates the program.
    EXPECT_FALSE(wglShareLists(root.context.get(), busy.get()));
    // Busy means that another thread holds the context at this moment; one that was merely current
    // earlier gives ERROR_INVALID_OPERATION instead.
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
    done = true;
    holder.join();
    EXPECT_TRUE(released);
}

TEST_F(PlatformContextTest, AContextIsCurrentOnOneThreadAtATime)
{
    const HGLRC context = root.context.get();
    const HDC dc = root.window.dc();
    // These start as the opposite of what is expected, so values the thread did not write cannot
    // pass.
    BOOL result = TRUE;
    DWORD error = ERROR_SUCCESS;
    HGLRC seen = context;
    std::thread([&] {
        result = wglMakeCurrent(dc, context);
        // The last error belongs to the calling thread, so it has to be fetched inside the lambda.
        error = GetLastError();
        seen = wglGetCurrentContext();
    }).join();
    EXPECT_FALSE(result);
    EXPECT_EQ(error, ERROR_BUSY);
    EXPECT_EQ(seen, nullptr);
    EXPECT_EQ(wglGetCurrentContext(), context) << "the owner keeps it";

    // Once the owner lets go, the same call from another thread must succeed.
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(wglGetCurrentDC(), nullptr);
    std::thread([&] {
        result = wglMakeCurrent(dc, context);
        seen = wglGetCurrentContext();
        wglMakeCurrent(nullptr, nullptr);
    }).join();
    EXPECT_TRUE(result);
    EXPECT_EQ(seen, context);
    EXPECT_EQ(wglGetCurrentContext(), nullptr) << "another thread's make-current changes nothing here";
    ASSERT_TRUE(root.context.makeCurrent(dc));
}

// A failed make-current does not keep the previous context; it leaves the thread with none.
// Callers that want the old one back must make it current themselves.
TEST_F(PlatformContextTest, MakeCurrentFailureLeavesNoCurrentContext)
{
    // Created with false, so that its pixel format is still open and can be set below; a window
    // accepts a format only once.
    TestWindow otherFormat(kxtest::pluginPixelFormat(), false);
    ASSERT_TRUE(otherFormat.ready());
    const PIXELFORMATDESCRIPTOR descriptor = kxtest::pluginPixelFormat();
    const int count = DescribePixelFormat(otherFormat.dc(), 1, 0, nullptr);
    // Format indices run from 1 to the returned count. With 10 formats, a root on format 10 gives
    // 1 here, and a root on format 4 gives 10.
    const int different = root.window.format() == count ? 1 : count;
    ASSERT_TRUE(SetPixelFormat(otherFormat.dc(), different, &descriptor));

    struct Case {
        const char* what;
        HDC dc;
        HGLRC context;
        DWORD error;
    };
    // The first two cases use live handles of the wrong kind, the third two valid handles whose
    // pixel formats differ.
    const Case cases[] = {
        {"invalid context", root.window.dc(), reinterpret_cast<HGLRC>(root.window.dc()), ERROR_INVALID_HANDLE},
        {"invalid device context", reinterpret_cast<HDC>(root.context.get()), root.context.get(), ERROR_INVALID_HANDLE},
        {"other pixel format", otherFormat.dc(), root.context.get(), ERROR_INVALID_PIXEL_FORMAT},
    };
    for (const Case& c : cases) {
        // Something must be current before each attempt, or finding nothing afterwards would prove
        // nothing.
        ASSERT_TRUE(root.context.makeCurrent(root.window.dc()));
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(wglMakeCurrent(c.dc, c.context)) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
        EXPECT_EQ(wglGetCurrentContext(), nullptr) << c.what;
        EXPECT_EQ(wglGetCurrentDC(), nullptr) << c.what;
    }
    ASSERT_TRUE(root.context.makeCurrent(root.window.dc()));
}

TEST_F(PlatformContextTest, DeletingTheCurrentContextReleasesItFirst)
{
    TestWindow window;
    ASSERT_TRUE(window.ready());
    // Compared as a difference, because the root is alive too and is part of the count.
    const int before = kxplatform::liveObjects().renderingContexts;
    // A bare handle rather than a TestContext, since the test deletes it itself and then goes on
    // using the dead value.
    const HGLRC context = wglCreateContext(window.dc());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(kxplatform::liveObjects().renderingContexts, before + 1);
    ASSERT_TRUE(wglMakeCurrent(window.dc(), context));
    ASSERT_TRUE(wglDeleteContext(context));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    EXPECT_EQ(wglGetCurrentDC(), nullptr);
    EXPECT_EQ(kxplatform::liveObjects().renderingContexts, before);

    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(wglDeleteContext(context)) << "a deleted handle stays invalid";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(wglMakeCurrent(window.dc(), context));

    // Created right after the deletion, when a recycled handle value would be most likely to turn
    // up.
    const HGLRC next = wglCreateContext(window.dc());
    EXPECT_NE(next, context) << "handle values are never reused";
    EXPECT_TRUE(wglDeleteContext(next));
    ASSERT_TRUE(root.context.makeCurrent(root.window.dc()));
}

TEST_F(PlatformContextTest, AContextCurrentOnAnotherThreadCannotBeDeleted)
{
    TestWindow window;
    ASSERT_TRUE(window.ready());
    TestContext context = TestContext::withAttributes(window.dc(), nullptr, kCore33);
    ASSERT_TRUE(context);
    std::atomic<bool> current{false};
    std::atomic<bool> done{false};
    std::thread holder([&] {
        current = wglMakeCurrent(window.dc(), context.get()) != FALSE;
        while (!done) {
            std::this_thread::yield();
        }
    });
    while (!current) {
        std::this_thread::yield();
    }
    SetLastError(ERROR_SUCCESS);
    // Passes get(), so the wrapper keeps ownership through the refused deletion; the final one
    // uses release(), so that the handle is not deleted a second time.
    EXPECT_FALSE(wglDeleteContext(context.get()));
    EXPECT_EQ(GetLastError(), ERROR_BUSY);
    done = true;
    holder.join();
    // The holder ended without releasing: its end did.
    EXPECT_TRUE(wglDeleteContext(context.release()));
}


// The plug-ins' sequence: a root made on one thread, then on a render thread a 3.3 context
// created without a partner, joined to the root by wglShareLists and made current; set-down
// deletes it from the first thread once the render thread has let go of it.
TEST_F(PlatformContextTest, RenderThreadContextJoinsTheRootAndIsDeletedElsewhere)
{
    constexpr int kSize = 8;
    const std::vector<unsigned char> pixels = patternPixels(kSize, kSize, 4);
    const GLuint texture = makeTexture(kSize, kSize, pixels);
    // Fetched before the root is released, because the lookup answers null when no context is
    // current.
    const auto create = kxtest::createContextAttribs();
    ASSERT_NE(create, nullptr);
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr)) << "the host's null pair restored";

    HGLRC threadContext = nullptr;
    std::vector<unsigned char> seen;
    HGLRC currentAfterShare = nullptr;
    // The thread reports through captured variables and simply returns on failure. A failed join
    // or make-current leaves the pixels empty and the recorded context null, which the checks
    // after the join catch.
    std::thread render([&] {
        // Lives and dies on the render thread, as Windows lets only the creating thread destroy a
        // window. The context outlasts it.
        TestWindow window;
        if (!window.ready()) {
            return;
        }
        threadContext = create(window.dc(), nullptr, kCore33.data());
        if (threadContext == nullptr || !wglShareLists(root.context.get(), threadContext) ||
            !wglMakeCurrent(window.dc(), threadContext)) {
            return;
        }
        currentAfterShare = wglGetCurrentContext();
        // glbinding keeps its function pointers per context and must be told about this one before
        // readTexture() calls GL. The final false leaves functions to be resolved on first use.
        glbinding::Binding::initialize(reinterpret_cast<glbinding::ContextHandle>(threadContext), true, false);
        seen = readTexture(texture, kSize, kSize);
        // Without this release the deletion below would depend on the thread's end to free the
        // context.
        wglMakeCurrent(nullptr, nullptr);
    });
    render.join();
    ASSERT_NE(threadContext, nullptr);
    EXPECT_EQ(currentAfterShare, threadContext);
    EXPECT_EQ(seen, pixels);

    ASSERT_TRUE(root.context.makeCurrent(root.window.dc()));
    EXPECT_TRUE(wglDeleteContext(threadContext));
    EXPECT_EQ(wglGetCurrentContext(), root.context.get()) << "deleting another context keeps ours";
    glDeleteTextures(1, &texture);
}

} // namespace
