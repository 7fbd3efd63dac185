/*
 * Makes the window and device context with one Windows call after another and undoes them in
 * reverse. Members are set as their calls succeed, so release() can tell how far the constructor
 * came and serves both the failure path and the destructor.
 */
#include "host/HiddenWindow.h"

#include <stdexcept>
#include <utility>

namespace kxhost {

HiddenWindow::HiddenWindow(std::string className, const char* title, const PIXELFORMATDESCRIPTOR& format,
                           FailFunction fail)
    : className_(std::move(className)), fail_(fail)
{
    try {
        WNDCLASSEXA description{};
        description.cbSize = sizeof description;
        description.style = CS_OWNDC;
        description.lpfnWndProc = DefWindowProcA;
        description.hInstance = GetModuleHandleA(nullptr);
        description.lpszClassName = className_.c_str();
        if (RegisterClassExA(&description) == 0) {
            failed("RegisterClassExA");
        }
        // Set only after success, so a failed registration does not lead release() to unregister a
        // class of that name made elsewhere.
        classRegistered_ = true;
        window_ = CreateWindowExA(0, className_.c_str(), title, WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                  description.hInstance, nullptr);
        if (window_ == nullptr) {
            failed("CreateWindowExA");
        }
        deviceContext_ = GetDC(window_);
        if (deviceContext_ == nullptr) {
            failed("GetDC");
        }
        const int index = ChoosePixelFormat(deviceContext_, &format);
        if (index == 0) {
            failed("ChoosePixelFormat");
        }
        if (SetPixelFormat(deviceContext_, index, &format) == FALSE) {
            failed("SetPixelFormat");
        }
    } catch (...) {
        // The destructor does not run when the constructor throws, so what was made so far is
        // released here.
        release();
        throw;
    }
}

HiddenWindow::~HiddenWindow() { release(); }

void HiddenWindow::failed(const char* call) const
{
    fail_(call);
    // Keeps the [[noreturn]] promise should the handler come back.
    throw std::logic_error(std::string("HiddenWindow: the failure handler returned after ") + call + " failed.");
}

void HiddenWindow::release() noexcept
{
    // The order follows the dependencies: the context belongs to the window, and a class cannot be
    // unregistered while a window of it exists. Clearing the members makes a second call do
    // nothing.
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
