#pragma once

// RAII pieces for tests of the platform stand-in: a hidden window with its device context
// and pixel format, an owned rendering context, and a scope that makes a context current
// and puts the previous pair back.

#include <windows.h>
#include <GL/wglext.h>

#include <glbinding/Binding.h>
#include <glbinding/gl/gl.h>

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace kxtest {

inline std::string uniqueClassName(const char* prefix = "KxTestClass")
{
    static std::atomic<int> counter{0};
    return std::string(prefix) + "_" + std::to_string(counter++);
}

// The descriptor the plug-ins ask for: RGBA, 32 colour bits, 8 depth bits, single buffered.
inline PIXELFORMATDESCRIPTOR pluginPixelFormat()
{
    PIXELFORMATDESCRIPTOR descriptor{};
    descriptor.nSize = sizeof(PIXELFORMATDESCRIPTOR);
    descriptor.nVersion = 1;
    descriptor.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    descriptor.iPixelType = PFD_TYPE_RGBA;
    descriptor.cColorBits = 32;
    descriptor.cDepthBits = 8;
    return descriptor;
}

inline WNDCLASSEXA classDescription(const std::string& name)
{
    WNDCLASSEXA description{};
    description.cbSize = sizeof(WNDCLASSEXA);
    description.style = CS_HREDRAW | CS_VREDRAW;
    description.lpfnWndProc = DefWindowProcA;
    description.hInstance = GetModuleHandleA(nullptr);
    description.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    description.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    description.lpszClassName = name.c_str();
    return description;
}

// A registered class, one hidden window of it and the window's device context; the pixel
// format is chosen for `descriptor` and set unless `setFormat` is false.
class TestWindow {
public:
    explicit TestWindow(const PIXELFORMATDESCRIPTOR& descriptor = pluginPixelFormat(), bool setFormat = true)
        : className_(uniqueClassName())
    {
        const WNDCLASSEXA description = classDescription(className_);
        registered_ = RegisterClassExA(&description) != 0;
        window_ = CreateWindowExA(WS_EX_APPWINDOW | WS_EX_WINDOWEDGE, className_.c_str(), "test", 0, 0, 0, 8, 8,
                                  nullptr, nullptr, nullptr, nullptr);
        dc_ = GetDC(window_);
        if (setFormat && dc_ != nullptr) {
            format_ = ChoosePixelFormat(dc_, &descriptor);
            formatSet_ = SetPixelFormat(dc_, format_, &descriptor) != FALSE;
        }
    }
    ~TestWindow()
    {
        if (dc_ != nullptr) {
            ReleaseDC(window_, dc_);
        }
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
        if (registered_) {
            UnregisterClassA(className_.c_str(), nullptr);
        }
    }
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    bool ready() const { return registered_ && window_ != nullptr && dc_ != nullptr && (format_ == 0 || formatSet_); }
    const std::string& className() const { return className_; }
    HWND window() const { return window_; }
    HDC dc() const { return dc_; }
    int format() const { return format_; }

private:
    std::string className_;
    bool registered_ = false;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    int format_ = 0;
    bool formatSet_ = false;
};

inline PFNWGLCREATECONTEXTATTRIBSARBPROC createContextAttribs()
{
    return reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
        reinterpret_cast<void (*)()>(wglGetProcAddress("wglCreateContextAttribsARB")));
}

// An owned rendering context; glbinding is told about it once, on its first make-current,
// and never asked to forget it (see windows.h on glbinding's releaseContext).
class TestContext {
public:
    TestContext() = default;
    explicit TestContext(HGLRC context) : context_(context) {}
    ~TestContext() { reset(); }
    TestContext(TestContext&& other) noexcept
        : context_(std::exchange(other.context_, nullptr)), bound_(std::exchange(other.bound_, false))
    {
    }
    TestContext& operator=(TestContext&& other) noexcept
    {
        if (this != &other) {
            reset();
            context_ = std::exchange(other.context_, nullptr);
            bound_ = std::exchange(other.bound_, false);
        }
        return *this;
    }

    static TestContext legacy(HDC dc) { return TestContext(wglCreateContext(dc)); }

    // Needs a current context to load wglCreateContextAttribsARB; see currentFor below.
    static TestContext withAttributes(HDC dc, HGLRC shareWith, const std::vector<int>& attributes)
    {
        const auto create = createContextAttribs();
        return TestContext(create != nullptr ? create(dc, shareWith, attributes.data()) : nullptr);
    }

    HGLRC get() const { return context_; }
    // Gives up ownership, for tests that delete the context themselves.
    HGLRC release()
    {
        bound_ = false;
        return std::exchange(context_, nullptr);
    }
    explicit operator bool() const { return context_ != nullptr; }

    // Makes the context current on this thread and points glbinding at it.
    bool makeCurrent(HDC dc)
    {
        if (wglMakeCurrent(dc, context_) == FALSE) {
            return false;
        }
        const auto handle = reinterpret_cast<glbinding::ContextHandle>(context_);
        if (!bound_) {
            glbinding::Binding::initialize(handle, true, false);
            bound_ = true;
        } else {
            glbinding::Binding::useContext(handle);
        }
        return true;
    }

    void reset()
    {
        if (context_ == nullptr) {
            return;
        }
        wglDeleteContext(context_);
        context_ = nullptr;
        bound_ = false;
    }

private:
    HGLRC context_ = nullptr;
    bool bound_ = false;
};

// Restores the thread's previous current pair when it ends.
class CurrentScope {
public:
    CurrentScope() : dc_(wglGetCurrentDC()), context_(wglGetCurrentContext()) {}
    ~CurrentScope() { wglMakeCurrent(dc_, context_); }
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

private:
    HDC dc_;
    HGLRC context_;
};

inline const std::vector<int> kCore33 = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3, 0};

// A window with a legacy context current on this thread, from which 3.3 contexts are made,
// as the plug-ins make their root.
struct RootContext {
    TestWindow window;
    TestContext context;

    RootContext() : context(TestContext::legacy(window.dc()))
    {
        ok = window.ready() && context && context.makeCurrent(window.dc());
    }
    ~RootContext() { wglMakeCurrent(nullptr, nullptr); }
    RootContext(const RootContext&) = delete;
    RootContext& operator=(const RootContext&) = delete;

    bool ok = false;
};

} // namespace kxtest

namespace kxtest {

// RGBA8 texture with the given pixels, made in the current context.
inline gl::GLuint makeTexture(int width, int height, const std::vector<unsigned char>& rgba)
{
    using namespace gl;
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

// Reads a texture back through a framebuffer of the current context (framebuffers are never
// shared); empty if the texture cannot be attached there.
inline std::vector<unsigned char> readTexture(gl::GLuint texture, int width, int height)
{
    using namespace gl;
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::vector<unsigned char> pixels;
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        pixels.resize(static_cast<std::size_t>(width) * height * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &framebuffer);
    return pixels;
}

// Distinct bytes per pixel and channel, so a mix-up of texels shows.
inline std::vector<unsigned char> patternPixels(int width, int height, int seed)
{
    std::vector<unsigned char> pixels(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = static_cast<unsigned char>((i * 7 + static_cast<std::size_t>(seed) * 31) % 251);
    }
    return pixels;
}

} // namespace kxtest
