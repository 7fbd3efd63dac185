#pragma once

// The benchmark's own OpenGL context: a hidden window, its device context and an OpenGL
// 3.3 core context made through the platform stand-in, shared with nobody.
//
// Contract:
// - The constructor leaves the context current on the calling thread, with glbinding
//   initialised for it by its handle; failures throw std::runtime_error naming the call.
// - makeCurrent() switches the calling thread back to it (wglMakeCurrent, then glbinding).
// - Make, use and destroy it on one thread. The destructor releases the context if it is
//   current, then the window and its class.

#include "host/HiddenWindow.h"

#include <windows.h>

namespace kxbench {

class DirectContext {
public:
    DirectContext();
    ~DirectContext();
    DirectContext(const DirectContext&) = delete;
    DirectContext& operator=(const DirectContext&) = delete;

    void makeCurrent() const;

private:
    void release() noexcept;

    kxhost::HiddenWindow window_;
    HGLRC context_ = nullptr;
};

} // namespace kxbench
