/*
 * Two threads, each with its own window and 3.3 context, clear an off-screen buffer and read it
 * back at the same time, to show that glbinding dispatches a call to the context of the calling
 * thread. One latch makes the set-ups run one after the other, and a second one releases both
 * render loops together. Each thread writes only its own ThreadResult, which the test body reads
 * after joining both. A failure travels there as text, and a non-empty text ends the frame loop.
 */
#include "PlatformTestSupport.h"

#include <glbinding/gl/gl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <latch>
#include <string>
#include <thread>
#include <vector>

using namespace gl;
using kxtest::kCore33;
using kxtest::TestContext;
using kxtest::TestWindow;

namespace {

constexpr int kSize = 16;
constexpr int kFrames = 60;

struct ThreadResult {
    std::string failure;  // empty: every frame read back its own colour
    // Only compared as a value: by the time the test reads it, the thread's Renderer has already
    // deleted its context.
    HGLRC context = nullptr;
    int framesChecked = 0;
};

float channel(int thread, int frame, int which)
{
    switch (which) {
    case 0:
        return thread == 0 ? 0.2f : 0.8f;
    case 1:
        // Frame 15 gives 0.25. One frame is 255 / 60 = 4.25 levels, more than the tolerance of 1,
        // so a stale frame shows as well as the other thread's colour.
        return static_cast<float>(frame) / kFrames;
    case 2:
        return thread == 0 ? 0.9f : 0.1f;
    default:
        return 1.0f;
    }
}

// glbinding grows its per-function tables when it meets a new context, which must not
// overlap a glbinding call on another thread: the threads set up one after the other.
struct Phases {
    std::latch firstSetUp{1};
    // Counts both threads. Each must arrive even after a failed set-up, or the other would block
    // for good.
    std::latch start{2};
};

struct Renderer {
    TestWindow window;
    TestContext context;
    GLuint renderbuffer = 0;
    GLuint framebuffer = 0;

    std::string setUp()
    {
        // Needed only to load wglCreateContextAttribsARB; it is deleted on return, after the 3.3
        // context has replaced it as the current one.
        TestContext root = TestContext::legacy(window.dc());
        if (!window.ready() || !root || !root.makeCurrent(window.dc())) {
            return "no legacy context";
        }
        context = TestContext::withAttributes(window.dc(), nullptr, kCore33);
        if (!context || !context.makeCurrent(window.dc())) {
            return "no 3.3 context";
        }
        glGenRenderbuffers(1, &renderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, kSize, kSize);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            return "incomplete framebuffer";
        }
        glViewport(0, 0, kSize, kSize);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        return "";
    }

    ~Renderer()
    {
        // The names belong to this context, so they are deleted only while it is current. The
        // second test covers a failed set-up, where both handles may be null and compare equal.
        if (wglGetCurrentContext() == context.get() && context) {
            glDeleteFramebuffers(1, &framebuffer);
            glDeleteRenderbuffers(1, &renderbuffer);
        }
        // Runs before the members are destroyed, so the context is no longer current when it is
        // deleted; the window goes last.
        wglMakeCurrent(nullptr, nullptr);
    }
};

// Clears its own framebuffer to its own colour frame after frame and reads it back; both
// threads run at once, so a call dispatched to the other thread's context shows.
void renderOnOwnContext(int thread, Phases& phases, ThreadResult& result)
{
    Renderer renderer;
    if (thread == 1) {
        phases.firstSetUp.wait();
    }
    result.failure = renderer.setUp();
    result.context = wglGetCurrentContext();
    if (thread == 0) {
        phases.firstSetUp.count_down();
    }
    phases.start.arrive_and_wait();

    std::vector<unsigned char> pixels(kSize * kSize * 4);
    for (int frame = 0; frame < kFrames && result.failure.empty(); ++frame) {
        glClearColor(channel(thread, frame, 0), channel(thread, frame, 1), channel(thread, frame, 2),
                     channel(thread, frame, 3));
        glClear(GL_COLOR_BUFFER_BIT);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        for (std::size_t i = 0; i < pixels.size() && result.failure.empty(); ++i) {
            const int which = static_cast<int>(i % 4);
            // Unsigned normalised 8-bit storage: within one level of round(c * 255).
            const long expected = std::lround(channel(thread, frame, which) * 255.0f);
            if (std::abs(static_cast<long>(pixels[i]) - expected) > 1) {
                result.failure = "frame " + std::to_string(frame) + " pixel " + std::to_string(i / 4) +
                                 " channel " + std::to_string(which) + ": expected " + std::to_string(expected) +
                                 ", got " + std::to_string(pixels[i]);
            }
        }
        // Counts the failing frame too: a mismatch in frame 5 leaves 6 here, a failed set-up
        // leaves 0.
        ++result.framesChecked;
        std::this_thread::yield();
    }
}

TEST(PlatformGlbinding, TwoThreadsCallTheirOwnContextsConcurrently)
{
    Phases phases;
    ThreadResult results[2];
    std::thread first(renderOnOwnContext, 0, std::ref(phases), std::ref(results[0]));
    std::thread second(renderOnOwnContext, 1, std::ref(phases), std::ref(results[1]));
    first.join();
    second.join();
    for (int t = 0; t < 2; ++t) {
        EXPECT_EQ(results[t].failure, "") << "thread " << t;
        EXPECT_EQ(results[t].framesChecked, kFrames) << "thread " << t;
    }
    EXPECT_NE(results[0].context, results[1].context);
}

} // namespace
