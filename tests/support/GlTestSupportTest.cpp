// The GL harness itself, where a test relies on it beyond what the GPU suites exercise.

#include "tests/support/GlTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace {

TEST(GlCallLogTest, ALogThatCannotStartLeavesTheNextOneFree)
{
    const kxtest::GlContext context;
    kxtest::GlContext::releaseCurrent();
    bool threw = false;
    std::thread([&] {
        // Current for WGL, but glbinding has no context on this thread: the log cannot follow it.
        if (wglMakeCurrent(context.dc(), context.handle()) == FALSE) {
            return;
        }
        try {
            const kxtest::GlCallLog log;
        } catch (const std::exception&) {
            threw = true;
        }
        wglMakeCurrent(nullptr, nullptr);
    }).join();
    ASSERT_TRUE(threw) << "the log started where glbinding knows no context";

    context.makeCurrent();
    const kxtest::GlCallLog log;  // must not find the failed one still active
    gl::GLint unit = -1;
    gl::glGetIntegerv(gl::GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(log.count("glGetIntegerv"), 1);
}

} // namespace
