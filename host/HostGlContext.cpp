/*
 * Builds an OpenGL context on a hidden window and makes it current on the creating thread. The
 * window member is complete before the context is created and outlives it, because release() runs
 * before members are destroyed. Failures in either stage go through fail().
 */
#include "host/HostGlContext.h"

#include "host/HostError.h"

#include <atomic>

namespace kxhost {

namespace {

[[noreturn]] void fail(const char* call)
{
    throw HostError(std::string("The host's OpenGL context could not be made: ") + call + " failed with error " +
                    std::to_string(GetLastError()) + ".");
}

// The atomic counter keeps class names distinct when several threads make contexts at once.
std::string nextClassName()
{
    static std::atomic<unsigned> counter{0};
    return "KxHostContext" + std::to_string(counter++);
}

PIXELFORMATDESCRIPTOR pixelFormat()
{
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cAlphaBits = 8;
    format.cDepthBits = 24;
    format.iLayerType = PFD_MAIN_PLANE;
    return format;
}

} // namespace

HostGlContext::HostGlContext() : window_(nextClassName(), "kxhost", pixelFormat(), fail)
{
    try {
        context_ = wglCreateContext(window_.deviceContext());
        if (context_ == nullptr) {
            fail("wglCreateContext");
        }
        makeCurrent();
    } catch (...) {
        // The destructor does not run when a constructor throws, so the context is deleted here;
        // window_ cleans up by itself.
        release();
        throw;
    }
}

HostGlContext::~HostGlContext() { release(); }

bool HostGlContext::isCurrent() const
{
    return wglGetCurrentContext() == context_ && wglGetCurrentDC() == window_.deviceContext();
}

void HostGlContext::makeCurrent() const
{
    if (!isCurrent() && wglMakeCurrent(window_.deviceContext(), context_) == FALSE) {
        fail("wglMakeCurrent");
    }
}

void HostGlContext::release()
{
    if (context_ != nullptr) {
        // Detaches only this context, so another one current on the thread stays current.
        if (wglGetCurrentContext() == context_) {
            wglMakeCurrent(nullptr, nullptr);
        }
        wglDeleteContext(context_);
        context_ = nullptr;
    }
}

} // namespace kxhost
