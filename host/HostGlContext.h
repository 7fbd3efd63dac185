#pragma once

// The host's own OpenGL context for one of its threads, made as a Windows host makes one:
// a window class, a hidden 8 by 8 window, its device context with a pixel format, and a
// context from wglCreateContext.
//
// - Made current on the creating thread by the constructor; makeCurrent() makes it current
//   again. Every object must be destroyed on the thread that made it (windows and
//   current contexts belong to their thread).
// - Creation failures throw HostError naming the call and its last-error code; what was
//   made before the failure is released.

#include "host/HiddenWindow.h"

#include <windows.h>

namespace kxhost {

class HostGlContext {
public:
    HostGlContext();
    ~HostGlContext();
    HostGlContext(const HostGlContext&) = delete;
    HostGlContext& operator=(const HostGlContext&) = delete;

    HGLRC context() const { return context_; }
    HDC deviceContext() const { return window_.deviceContext(); }

    bool isCurrent() const;
    void makeCurrent() const;

private:
    void release();

    HiddenWindow window_;
    HGLRC context_ = nullptr;
};

} // namespace kxhost
