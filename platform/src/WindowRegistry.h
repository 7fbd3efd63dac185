#pragma once

// Process-wide window classes, windows and their device contexts. Each function that can
// fail sets the calling thread's last-error code and returns the Win32 failure value.

#include <windows.h>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace kxplatform::detail {

class WindowRegistry {
public:
    static WindowRegistry& instance();

    ATOM registerClass(const WNDCLASSEXA* description);
    BOOL unregisterClass(LPCSTR name);
    HWND createWindow(LPCSTR className, LPCSTR title, HWND parent);
    BOOL destroyWindow(HWND window);
    HDC getDC(HWND window);
    int releaseDC(HWND window, HDC dc);

    // Pixel format of a live device context (0: none set yet); nullopt for an invalid one.
    std::optional<int> pixelFormat(HDC dc);
    BOOL setPixelFormat(HDC dc, int format);

    // Destroys every window the thread with this token made (the thread is ending).
    void destroyThreadWindows(std::uint64_t creator);

    int classCount();
    int windowCount();

private:
    struct WindowClass {
        std::string name;
        ATOM atom = 0;
        UINT style = 0;
        WNDPROC procedure = nullptr;
        HINSTANCE instance = nullptr;
        int windows = 0;
    };

    struct Window {
        std::string classKey;
        std::string title;
        std::uint64_t parent = 0;
        std::uint64_t creator = 0;  // threadToken() of the creating thread
        int dcGets = 0;
        int pixelFormat = 0;
    };

    WindowRegistry() = default;

    // Key of a class given by name or by atom (MAKEINTATOM); nullopt if there is none.
    std::optional<std::string> findClassKey(LPCSTR nameOrAtom) const;
    Window* findWindow(HWND window);
    Window* findWindowOfDC(HDC dc);
    void destroyTree(std::uint64_t id);

    std::mutex mutex_;
    std::map<std::string, WindowClass> classes_;  // by lower-case name
    std::map<std::uint64_t, Window> windows_;
    std::uint64_t nextWindowId_ = 1;
};

} // namespace kxplatform::detail
