/*
 * Exports the USER32 calls for cursors, window classes, windows and device contexts. Each asks
 * injectedFailure first and, except in DefWindowProcA, returns its failure value on a yes. The
 * class, window and device context calls then go to the WindowRegistry instance, which holds the
 * state; cursors need none.
 */
#include "CallGate.h"
#include "Handles.h"
#include "WindowRegistry.h"

#include <cstdint>

using kxplatform::detail::HandleKind;
using kxplatform::detail::injectedFailure;
using kxplatform::detail::makeHandle;
using kxplatform::detail::setLastError;
using kxplatform::detail::WindowRegistry;

namespace {

constexpr std::uintptr_t kFirstSystemCursor = 32512;
constexpr std::uintptr_t kLastSystemCursor = 32651;

} // namespace

extern "C" {

HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName)
{
    if (injectedFailure("LoadCursorA")) {
        return nullptr;
    }
    // Only the system cursors exist: there are no resources to load from a module.
    const auto id = reinterpret_cast<std::uintptr_t>(lpCursorName);
    // The name is read as a number, not as text. An id such as 32512 (IDC_ARROW) passes, while a
    // pointer to a string normally lies far above the range and fails. Ids inside the range are
    // not checked one by one.
    if (hInstance != nullptr || id < kFirstSystemCursor || id > kLastSystemCursor) {
        setLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return makeHandle<HCURSOR>(HandleKind::Cursor, id);
}

LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    injectedFailure("DefWindowProcA");
    // WM_NCCREATE needs TRUE, because in Win32 a zero reply to it stops the window's creation.
    // Other messages get 0.
    return Msg == WM_NCCREATE ? TRUE : 0;
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpwcx)
{
    if (injectedFailure("RegisterClassExA")) {
        return 0;
    }
    return WindowRegistry::instance().registerClass(lpwcx);
}

// Classes are found by name or atom alone; the module instance plays no part.
BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance)
{
    if (injectedFailure("UnregisterClassA")) {
        return FALSE;
    }
    return WindowRegistry::instance().unregisterClass(lpClassName);
}

// Only the class, title and parent reach the registry; styles, position, size, menu and parameter
// are ignored.
HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam)
{
    if (injectedFailure("CreateWindowExA")) {
        return nullptr;
    }
    return WindowRegistry::instance().createWindow(lpClassName, lpWindowName, hWndParent);
}

BOOL WINAPI DestroyWindow(HWND hWnd)
{
    if (injectedFailure("DestroyWindow")) {
        return FALSE;
    }
    return WindowRegistry::instance().destroyWindow(hWnd);
}

HDC WINAPI GetDC(HWND hWnd)
{
    if (injectedFailure("GetDC")) {
        return nullptr;
    }
    return WindowRegistry::instance().getDC(hWnd);
}

int WINAPI ReleaseDC(HWND hWnd, HDC hDC)
{
    if (injectedFailure("ReleaseDC")) {
        return 0;
    }
    return WindowRegistry::instance().releaseDC(hWnd, hDC);
}

} // extern "C"
