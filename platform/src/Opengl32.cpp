/*
 * Exports the WGL calls and routes the context work to the ContextRegistry instance, each behind
 * an injectedFailure check. The two ARB extension functions are not exported by name: callers get
 * them from wglGetProcAddress, which also resolves "gl" names through EGL. Extensions and
 * procedure names can be hidden separately, through extensionHidden and procAddressHidden.
 */
#include "CallGate.h"
#include "ContextRegistry.h"

#include <GL/wglext.h>

#include <array>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

using kxplatform::detail::ContextRegistry;
using kxplatform::detail::injectedFailure;
using kxplatform::detail::setLastError;

namespace {

constexpr std::array<std::string_view, 3> kWglExtensions{
    "WGL_ARB_extensions_string",
    "WGL_ARB_create_context",
    "WGL_ARB_create_context_profile",
};

// The returned text must outlive the call, as a driver's static string does; every
// distinct text (one per set of hidden extensions) is kept for the life of the process.
const char* internedText(std::string text)
{
    static auto* mutex = new std::mutex;
    static auto* texts = new std::set<std::string>;
    const std::lock_guard lock(*mutex);
    return texts->insert(std::move(text)).first->c_str();
}

const char* WINAPI getExtensionsString(HDC hdc)
{
    if (injectedFailure("wglGetExtensionsStringARB")) {
        return nullptr;
    }
    std::string text;
    // Builds a space-separated list in array order. With WGL_ARB_create_context hidden the text is
    // "WGL_ARB_extensions_string WGL_ARB_create_context_profile"; with all three hidden it is
    // empty, not null.
    for (const auto extension : kWglExtensions) {
        if (!kxplatform::detail::extensionHidden(extension)) {
            text.append(text.empty() ? "" : " ").append(extension);
        }
    }
    return internedText(std::move(text));
}

HGLRC WINAPI createContextAttribs(HDC hDC, HGLRC hShareContext, const int* attribList)
{
    if (injectedFailure("wglCreateContextAttribsARB")) {
        return nullptr;
    }
    return ContextRegistry::instance().createWithAttributes(hDC, hShareContext, attribList);
}

// PROC is INT_PTR (*)(); void (*)() between the two keeps -Wcast-function-type quiet.
template <typename Function>
PROC asProc(Function function)
{
    return reinterpret_cast<PROC>(reinterpret_cast<void (*)()>(function));
}

} // namespace

extern "C" {

HGLRC WINAPI wglCreateContext(HDC hdc)
{
    if (injectedFailure("wglCreateContext")) {
        return nullptr;
    }
    return ContextRegistry::instance().createLegacy(hdc);
}

BOOL WINAPI wglDeleteContext(HGLRC hglrc)
{
    if (injectedFailure("wglDeleteContext")) {
        return FALSE;
    }
    return ContextRegistry::instance().destroy(hglrc);
}

BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc)
{
    if (injectedFailure("wglMakeCurrent")) {
        // Unlike the other checks here, an injected failure is also reported to the registry, so
        // returning FALSE alone would not be enough.
        ContextRegistry::instance().failMakeCurrent();
        return FALSE;
    }
    return ContextRegistry::instance().makeCurrent(hdc, hglrc);
}

HGLRC WINAPI wglGetCurrentContext()
{
    if (injectedFailure("wglGetCurrentContext")) {
        return nullptr;
    }
    return ContextRegistry::instance().currentContext();
}

HDC WINAPI wglGetCurrentDC()
{
    if (injectedFailure("wglGetCurrentDC")) {
        return nullptr;
    }
    return ContextRegistry::instance().currentDC();
}

BOOL WINAPI wglShareLists(HGLRC hglrc1, HGLRC hglrc2)
{
    if (injectedFailure("wglShareLists")) {
        return FALSE;
    }
    return ContextRegistry::instance().shareLists(hglrc1, hglrc2);
}

// Checks run from general to specific: null, hidden or no current context, the two ARB functions,
// then EGL for "gl" names. Exported functions such as wglCreateContext match none of these and
// give ERROR_PROC_NOT_FOUND.
PROC WINAPI wglGetProcAddress(LPCSTR lpszProc)
{
    if (injectedFailure("wglGetProcAddress")) {
        return nullptr;
    }
    // Must come before the string_view is built, which may not be made from a null pointer.
    if (lpszProc == nullptr) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::string_view name(lpszProc);
    // Like a WGL driver, this answers only while a context is current.
    if (kxplatform::detail::procAddressHidden(name) || ContextRegistry::instance().currentContext() == nullptr) {
        setLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    if (name == "wglGetExtensionsStringARB") {
        return asProc(&getExtensionsString);
    }
    if (name == "wglCreateContextAttribsARB") {
        return asProc(&createContextAttribs);
    }
    if (name.substr(0, 2) == "gl") {
        // EGL may return a non-null pointer even for a function the context does not support, so a
        // result here is no proof of support.
        if (auto* function = eglGetProcAddress(lpszProc)) {
            return asProc(function);
        }
    }
    setLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
}

} // extern "C"
