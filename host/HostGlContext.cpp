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

} // namespace

HostGlContext::HostGlContext()
{
    static std::atomic<unsigned> counter{0};
    className_ = "KxHostContext" + std::to_string(counter++);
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
        window_ = CreateWindowExA(0, className_.c_str(), "kxhost", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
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
        format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
        format.iPixelType = PFD_TYPE_RGBA;
        format.cColorBits = 32;
        format.cAlphaBits = 8;
        format.cDepthBits = 24;
        format.iLayerType = PFD_MAIN_PLANE;
        const int index = ChoosePixelFormat(deviceContext_, &format);
        if (index == 0) {
            fail("ChoosePixelFormat");
        }
        if (SetPixelFormat(deviceContext_, index, &format) == FALSE) {
            fail("SetPixelFormat");
        }
        context_ = wglCreateContext(deviceContext_);
        if (context_ == nullptr) {
            fail("wglCreateContext");
        }
        makeCurrent();
    } catch (...) {
        release();
        throw;
    }
}

HostGlContext::~HostGlContext() { release(); }

bool HostGlContext::isCurrent() const
{
    return wglGetCurrentContext() == context_ && wglGetCurrentDC() == deviceContext_;
}

void HostGlContext::makeCurrent() const
{
    if (!isCurrent() && wglMakeCurrent(deviceContext_, context_) == FALSE) {
        fail("wglMakeCurrent");
    }
}

void HostGlContext::release()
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

} // namespace kxhost
