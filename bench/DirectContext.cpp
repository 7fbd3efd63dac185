/*
 * Builds an OpenGL 3.3 core context on a hidden window in two stages: a short-lived legacy context
 * is made current to look up the creation function, then the lasting context is created with it,
 * made current and named to glbinding. The constructor's failure path and the destructor share one
 * clean-up.
 */
#include "bench/DirectContext.h"

#include <GL/wglext.h>

#include <glbinding/Binding.h>
#include <glbinding/ContextHandle.h>

#include <stdexcept>

namespace kxbench {

namespace {

// Name and value pairs; the final 0 ends the list.
constexpr int kCore33Attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 3, WGL_CONTEXT_MINOR_VERSION_ARB, 3,
                                     WGL_CONTEXT_PROFILE_MASK_ARB,  WGL_CONTEXT_CORE_PROFILE_BIT_ARB, 0};

[[noreturn]] void fail(const char* call)
{
    throw std::runtime_error(std::string("The benchmark's OpenGL context could not be made: ") + call +
                             " failed with error " + std::to_string(GetLastError()) + ".");
}

glbinding::ContextHandle bindingHandle(HGLRC context)
{
    return reinterpret_cast<glbinding::ContextHandle>(context);
}

// A legacy context, current while it lives: wglCreateContextAttribsARB answers only then.
class BootstrapContext {
public:
    // The thread's previous context is recorded before the switch, so that the destructor can put
    // it back.
    explicit BootstrapContext(HDC deviceContext)
        : previousDc_(wglGetCurrentDC()), previousContext_(wglGetCurrentContext()),
          context_(wglCreateContext(deviceContext))
    {
        if (context_ == nullptr) {
            fail("wglCreateContext");
        }
        if (wglMakeCurrent(deviceContext, context_) == FALSE) {
            // A constructor that throws gets no destructor call, so the context is deleted here.
            wglDeleteContext(context_);
            fail("wglMakeCurrent");
        }
    }
    ~BootstrapContext()
    {
        // Switching back comes first, so that the legacy context is no longer current on this
        // thread when it is deleted.
        wglMakeCurrent(previousDc_, previousContext_);
        wglDeleteContext(context_);
    }
    BootstrapContext(const BootstrapContext&) = delete;
    BootstrapContext& operator=(const BootstrapContext&) = delete;

private:
    HDC previousDc_;
    HGLRC previousContext_;
    HGLRC context_;
};

PIXELFORMATDESCRIPTOR pixelFormat()
{
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.iLayerType = PFD_MAIN_PLANE;
    return format;
}

} // namespace

DirectContext::DirectContext() : window_("KxBenchDirectContext", "kx_bench", pixelFormat(), fail)
{
    try {
        const HDC deviceContext = window_.deviceContext();
        {
            // The inner block ends the bootstrap before the new context is made current; if it
            // lived longer, its destructor would switch the thread away from the new context.
            const BootstrapContext bootstrap(deviceContext);
            const auto create = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
                reinterpret_cast<void (*)()>(wglGetProcAddress("wglCreateContextAttribsARB")));
            if (create == nullptr) {
                fail("wglGetProcAddress(\"wglCreateContextAttribsARB\")");
            }
            context_ = create(deviceContext, nullptr, kCore33Attributes);
            if (context_ == nullptr) {
                fail("wglCreateContextAttribsARB");
            }
        }
        if (wglMakeCurrent(deviceContext, context_) == FALSE) {
            fail("wglMakeCurrent");
        }
        // The stand-in's contexts are not found by glbinding itself: they are named by handle.
        glbinding::Binding::initialize(bindingHandle(context_), true, false);
    } catch (...) {
        // The destructor does not run when the constructor throws, so a context already created is
        // deleted here; window_ is a finished member and is destroyed by the language.
        release();
        throw;
    }
}

DirectContext::~DirectContext()
{
    release();
}

void DirectContext::makeCurrent() const
{
    if (wglMakeCurrent(window_.deviceContext(), context_) == FALSE) {
        fail("wglMakeCurrent");
    }
    glbinding::Binding::useContext(bindingHandle(context_));
}

void DirectContext::release() noexcept
{
    if (context_ != nullptr) {
        // Another context that is current on this thread stays current.
        if (wglGetCurrentContext() == context_) {
            wglMakeCurrent(nullptr, nullptr);
        }
        wglDeleteContext(context_);
        context_ = nullptr;
    }
}

} // namespace kxbench
