#pragma once

// WGL rendering contexts over EGL contexts. One mutex guards the table; the calling
// thread's current context is thread-local and mirrored in each context's owner, so a
// context current on one thread is refused to every other.

#include "EglDisplay.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kxplatform::detail {

class ContextRegistry {
public:
    static ContextRegistry& instance();

    HGLRC createLegacy(HDC dc);
    HGLRC createWithAttributes(HDC dc, HGLRC shareWith, const int* attributes);
    BOOL destroy(HGLRC context);
    BOOL makeCurrent(HDC dc, HGLRC context);
    HGLRC currentContext();
    HDC currentDC();
    BOOL shareLists(HGLRC source, HGLRC target);

    // An injected make-current failure: the thread is left with no current context.
    void failMakeCurrent();

    int count();
    std::vector<int> lastAttributes();

private:
    struct Context {
        EGLContext egl = EGL_NO_CONTEXT;
        int pixelFormat = 0;
        std::vector<EGLint> eglAttributes;  // kept to re-create it for wglShareLists
        std::uint64_t shareGroup = 0;
        std::optional<std::thread::id> owner;
        bool beenCurrent = false;  // ever made current; wglShareLists then refuses it
    };

    // The calling thread's current context; released when the thread ends.
    struct ThreadCurrent {
        std::uint64_t context = 0;
        HDC dc = nullptr;

        ThreadCurrent() = default;
        ThreadCurrent(const ThreadCurrent&) = delete;
        ThreadCurrent& operator=(const ThreadCurrent&) = delete;
        ~ThreadCurrent();
    };

    ContextRegistry() = default;
    static ThreadCurrent& threadCurrent();

    Context* find(HGLRC context);
    // Pixel format of a DC usable for contexts; 0 with the last error set otherwise.
    static int usablePixelFormat(HDC dc);
    HGLRC add(Context context);
    void releaseCurrentLocked(ThreadCurrent& current);

    std::mutex mutex_;
    std::map<std::uint64_t, Context> contexts_;
    std::uint64_t nextId_ = 1;
    std::uint64_t nextShareGroup_ = 1;
    std::vector<int> lastAttributes_;
};

} // namespace kxplatform::detail
