/*
 * Opens the process's EGL display step by step, checking the extensions that rendering without
 * surfaces depends on. The first failed step prints a message and ends the constructor early,
 * after which ready() stays false and callers must not create contexts.
 */
#include "EglDisplay.h"

#include <cstdio>
#include <string_view>

namespace kxplatform::detail {
namespace {

// Compares whole space-separated names, so "EGL_KHR_surfaceless" does not match an entry
// "EGL_KHR_surfaceless_context". A null list, which eglQueryString returns on failure, counts as
// having no extensions.
bool hasExtension(const char* list, std::string_view name)
{
    if (list == nullptr) {
        return false;
    }
    std::string_view rest(list);
    while (!rest.empty()) {
        const auto end = rest.find(' ');
        if (rest.substr(0, end) == name) {
            return true;
        }
        if (end == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(end + 1);
    }
    return false;
}

void report(const char* what)
{
    // eglGetError also resets the thread's error, so the code can be read only once per failure.
    std::fprintf(stderr, "kx_platform: %s (EGL error 0x%04x)\n", what, static_cast<unsigned>(eglGetError()));
}

} // namespace

const EglDisplay& EglDisplay::instance()
{
    static auto* display = new EglDisplay;
    return *display;
}

void EglDisplay::bindOpenglApi()
{
    eglBindAPI(EGL_OPENGL_API);
}

EglDisplay::EglDisplay()
{
    if (!hasExtension(eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS), "EGL_MESA_platform_surfaceless")) {
        report("EGL_MESA_platform_surfaceless is not available");
        return;
    }
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0;
    EGLint minor = 0;
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE) {
        report("cannot initialise the surfaceless EGL display");
        return;
    }
    const char* extensions = eglQueryString(display, EGL_EXTENSIONS);
    if (!hasExtension(extensions, "EGL_KHR_surfaceless_context") || !hasExtension(extensions, "EGL_KHR_create_context")) {
        report("EGL_KHR_surfaceless_context and EGL_KHR_create_context are required");
        return;
    }
    // With this extension config_ keeps EGL_NO_CONFIG_KHR and contexts are created without a
    // configuration; otherwise one with 8 bits per colour channel is chosen.
    if (!hasExtension(extensions, "EGL_KHR_no_config_context")) {
        const EGLint wanted[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8,
                                 EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8, EGL_NONE};
        EGLint found = 0;
        if (eglChooseConfig(display, wanted, &config_, 1, &found) != EGL_TRUE || found < 1) {
            report("no EGL configuration supports OpenGL");
            return;
        }
    }
    // Assigned last, because a display stored earlier would make ready() true despite a later
    // failure.
    display_ = display;
}

} // namespace kxplatform::detail
