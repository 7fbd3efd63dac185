#pragma once

// A window class, a hidden 8 by 8 window of it and the window's device context with a pixel
// format set: what a Windows program makes before it can make an OpenGL context.
//
// - The constructor registers the class, makes the window, gets its device context and sets
//   the pixel format chosen for `format`. When a call fails it calls `fail` with the call's
//   name while the call's last-error code still stands; `fail` must throw. What was made
//   before the failure is released first by the stack unwinding.
// - The destructor releases the device context, destroys the window, then unregisters the
//   class. Delete any OpenGL context made on the device context before that.
// - Make and destroy it on one thread: windows belong to the thread that made them.

#include <windows.h>

#include <string>

namespace kxhost {

class HiddenWindow {
public:
    using FailFunction = void (*)(const char* call);

    HiddenWindow(std::string className, const char* title, const PIXELFORMATDESCRIPTOR& format, FailFunction fail);
    ~HiddenWindow();
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;

    HWND window() const { return window_; }
    HDC deviceContext() const { return deviceContext_; }

private:
    [[noreturn]] void failed(const char* call) const;
    void release() noexcept;

    std::string className_;
    FailFunction fail_;
    bool classRegistered_ = false;
    HWND window_ = nullptr;
    HDC deviceContext_ = nullptr;
};

} // namespace kxhost
