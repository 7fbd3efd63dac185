#include "bench/DirectContext.h"

#include <glbinding/Binding.h>
#include <glbinding/ContextHandle.h>

#include <stdexcept>

namespace kxbench {

namespace {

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
    explicit BootstrapContext(HDC deviceContext)
        : previousDc_(wglGetCurrentDC()), previousContext_(wglGetCurrentContext()),
          context_(wglCreateContext(deviceContext))
    {
        if (context_ == nullptr) {
            fail("wglCreateContext");
        }
        if (wglMakeCurrent(deviceContext, context_) == FALSE) {
            wglDeleteContext(context_);
            fail("wglMakeCurrent");
        }
    }
    ~BootstrapContext()
    {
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

} // namespace

DirectContext::DirectContext()
{
    className_ = "KxBenchDirectContext";
    try {
        WNDCLASSEXA description{};
        description.cbSize = sizeof description;
        description.style = CS_OWNDC;
        description.lpfnWndProc = DefWindowProcA;
        description.hInstance = GetModuleHandleA(nullptr);
        description.lpszClassName = className_.c_str();
        if (RegisterClassExA(&description) == 0) {
            fail("RegisterClassExA");
        }
        classRegistered_ = true;
        window_ = CreateWindowExA(0, className_.c_str(), "kx_bench", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                  description.hInstance, nullptr);
        if (window_ == nullptr) {
            fail("CreateWindowExA");
        }
        deviceContext_ = GetDC(window_);
        if (deviceContext_ == nullptr) {
            fail("GetDC");
        }
        PIXELFORMATDESCRIPTOR format{};
        format.nSize = sizeof format;
        format.nVersion = 1;
        format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
        format.iPixelType = PFD_TYPE_RGBA;
        format.cColorBits = 32;
        format.iLayerType = PFD_MAIN_PLANE;
        const int index = ChoosePixelFormat(deviceContext_, &format);
        if (index == 0) {
            fail("ChoosePixelFormat");
        }
        if (SetPixelFormat(deviceContext_, index, &format) == FALSE) {
            fail("SetPixelFormat");
        }
        {
            const BootstrapContext bootstrap(deviceContext_);
            const auto create = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
                wglGetProcAddress("wglCreateContextAttribsARB"));
            if (create == nullptr) {
                fail("wglGetProcAddress(\"wglCreateContextAttribsARB\")");
            }
            context_ = create(deviceContext_, nullptr, kCore33Attributes);
            if (context_ == nullptr) {
                fail("wglCreateContextAttribsARB");
            }
        }
        if (wglMakeCurrent(deviceContext_, context_) == FALSE) {
            fail("wglMakeCurrent");
        }
        // The stand-in's contexts are not found by glbinding itself: they are named by handle.
        glbinding::Binding::initialize(bindingHandle(context_), true, false);
    } catch (...) {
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
    if (wglMakeCurrent(deviceContext_, context_) == FALSE) {
        fail("wglMakeCurrent");
    }
    glbinding::Binding::useContext(bindingHandle(context_));
}

void DirectContext::release() noexcept
{
    if (context_ != nullptr) {
        if (wglGetCurrentContext() == context_) {
            wglMakeCurrent(nullptr, nullptr);
        }
        wglDeleteContext(context_);
        context_ = nullptr;
    }
    if (deviceContext_ != nullptr) {
        ReleaseDC(window_, deviceContext_);
        deviceContext_ = nullptr;
    }
    if (window_ != nullptr) {
        DestroyWindow(window_);
        window_ = nullptr;
    }
    if (classRegistered_) {
        UnregisterClassA(className_.c_str(), GetModuleHandleA(nullptr));
        classRegistered_ = false;
    }
}

} // namespace kxbench
