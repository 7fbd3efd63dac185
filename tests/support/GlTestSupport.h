#pragma once
// The GL harness of every GPU test (library kx_test_support; link it and include
// "tests/support/GlTestSupport.h").
//
// - GlContext: a hidden window and an OpenGL 3.3 context made through the platform
//   stand-in (Mesa's software renderer, headless), optionally sharing objects with another
//   GlContext. Construction leaves it current on the calling thread with glbinding bound
//   to it; failures throw std::runtime_error naming the step. Make every context on one
//   thread before starting worker threads (glbinding must not meet a new context while
//   another thread calls GL); a worker then calls makeCurrent(), and releaseCurrent()
//   before the context is made current elsewhere or destroyed.
// - GlTest: gtest fixture with one GlContext current for the test.
// - GlCallLog: names (and, on request, arguments and results) of the GL calls made through
//   glbinding while it lives, on any thread, in the contexts current when it starts or made
//   current through GlContext meanwhile (glbinding keeps callback masks per context).
//   glGetError is never logged. One at a time; it takes glbinding's after-callback and
//   gives the previous one back at its end.
// - Textures and read-back in RGBA floats, and a pixel comparison that reports the worst
//   pixel, its channel and both values.

#include <windows.h>

#include <glbinding/FunctionCall.h>
#include <glbinding/gl/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kxtest {

class GlContext {
public:
    explicit GlContext(const GlContext* shareWith = nullptr);
    ~GlContext();
    GlContext(const GlContext&) = delete;
    GlContext& operator=(const GlContext&) = delete;

    // wglMakeCurrent on this thread, then glbinding follows the switch.
    void makeCurrent() const;
    // Leaves the calling thread without a current context.
    static void releaseCurrent();

    HGLRC handle() const { return context_; }
    HDC dc() const { return dc_; }

private:
    void destroy();

    std::string className_;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HGLRC context_ = nullptr;
};

// Brings the active GlCallLog's mask to the context now current (GlContext does this itself).
void followCallLog();

class GlTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    GlContext& context() { return *context_; }

private:
    std::unique_ptr<GlContext> context_;
};

class GlCallLog {
public:
    explicit GlCallLog(bool withArguments = false);
    ~GlCallLog();
    GlCallLog(const GlCallLog&) = delete;
    GlCallLog& operator=(const GlCallLog&) = delete;

    // Every call in order: "glCreateShader", or with arguments "glCreateShader(GL_VERTEX_SHADER) -> 4".
    std::vector<std::string> calls() const;
    long count(const std::string& function) const;
    long total() const;
    void clear();

private:
    // Gives the masks and the after-callback back and lets the next log start.
    void stop() noexcept;

    mutable std::mutex mutex_;
    std::function<void(const glbinding::FunctionCall&)> previousCallback_;
    std::vector<std::string> calls_;
    std::vector<std::string> names_;
};

// RGBA32F texture of width x height pixels, row 0 first, linear filtering off (nearest).
gl::GLuint makeFloatTexture(int width, int height, const std::vector<float>& rgba);
// Reads `width` x `height` RGBA floats from the framebuffer bound for reading, row 0 first.
std::vector<float> readFramebuffer(int width, int height);
// Reads a 2D texture through a framebuffer of the current context.
std::vector<float> readTexture(gl::GLuint texture, int width, int height);

// Compares RGBA pixel arrays of one width; on failure names the worst pixel (x, y), the
// channel and both values.
::testing::AssertionResult pixelsNear(const std::vector<float>& expected, const std::vector<float>& actual, int width,
                                      float tolerance);

// Runs `body` with standard output captured and returns what it printed.
std::string captureStdout(const std::function<void()>& body);

// The value an unsigned normalised 8-bit channel stores for v (clamped to 0..1).
float quantize8(float v);

} // namespace kxtest
