#pragma once

// The one EGL display of the process: Mesa's surfaceless platform, initialised on first use
// and kept until the process ends. Contexts are made current without surfaces.

#include <EGL/egl.h>
#include <EGL/eglext.h>


namespace kxplatform::detail {

class EglDisplay {
public:
    static const EglDisplay& instance();

    bool ready() const { return display_ != EGL_NO_DISPLAY; }
    EGLDisplay display() const { return display_; }
    EGLConfig config() const { return config_; }

    // OpenGL is the thread's EGL client API for every call below; EGL keeps it per thread.
    static void bindOpenglApi();

private:
    EglDisplay();

    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLConfig config_ = EGL_NO_CONFIG_KHR;
};

} // namespace kxplatform::detail
