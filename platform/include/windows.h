#pragma once

// The Win32/WGL subset the plug-ins call, for Linux without a display or GPU.
//
// Contract:
// - One shared library per process (libkx_platform.so). The host and every plug-in
//   loaded into it see one window-class registry, one set of windows, device contexts
//   and rendering contexts, and one current context per thread.
// - Every function is thread-safe. Last-error codes are per thread.
// - Handles (HWND, HDC, HGLRC, semaphore HANDLEs) are opaque values owned by the
//   library; a value is never handed out twice within a process run, so a stale
//   handle is reported as invalid rather than aliasing a newer object.
// - Rendering contexts are EGL contexts on Mesa's surfaceless platform, made current
//   without a surface: there is no default framebuffer, draw into framebuffer objects.
//   Sharing follows WGL: only contexts created with a share partner or joined by
//   wglShareLists share textures, buffers, renderbuffers and programs.
// - wglShareLists(a, b) re-creates b's underlying context inside a's share group; b keeps
//   its handle. As Wine's WGL does, it refuses a b that has ever been current
//   (ERROR_INVALID_OPERATION; ERROR_BUSY while b is current on another thread), so b has
//   made no objects yet, which is all that Windows itself requires: join a new context to
//   its partner before making it current.
// - As in WGL: wglGetProcAddress answers only while the calling thread has a current
//   context; a failed wglMakeCurrent leaves the thread with no current context; a context
//   current on one thread can be neither made current nor deleted on another (ERROR_BUSY).
//   As in USER32: only the thread that created a window can destroy it, and a thread's
//   windows are destroyed when it ends (their classes stay registered).
// - Semaphores and mutexes follow KERNEL32: named objects share one namespace, private to
//   the process; mutexes are recursive for their owner, and one whose owner ends without
//   releasing it is abandoned (the next wait owns it and returns WAIT_ABANDONED).
// - As in Win32, the WGL extension tokens and function types are not here but in
//   <GL/wglext.h>.
// - A window's device context is one per window: GetDC returns the same HDC each time
//   and it stays valid until DestroyWindow, like a class or own DC. No window messages
//   are ever sent.
//
// OpenGL through glbinding 2.1:
// - Dispatch works: glbinding resolves functions through GLVND's glXGetProcAddress, whose
//   dispatch stubs follow the thread's current context also when it was made current
//   through EGL, so each thread's calls reach its own context.
// - glbinding cannot ask GLX which context is current (it reports none), so the runtime
//   names contexts itself: once per context, while it is current,
//       glbinding::Binding::initialize(reinterpret_cast<glbinding::ContextHandle>(hglrc), true, false);
//   and after each switch to it
//       glbinding::Binding::useContext(reinterpret_cast<glbinding::ContextHandle>(hglrc));
//   glbinding::Binding::useCurrentContext() would select "no context".
// - Never call glbinding::Binding::releaseContext: in glbinding 2.1.1, releasing the most
//   recently initialised context also wipes the function state of the one before it, and the
//   next call through that one throws std::out_of_range. Keeping an entry costs a few tens
//   of KB, and since handle values are never reused a stale entry never aliases a new context.
// - Binding::initialize of a context glbinding has not seen grows glbinding's per-function
//   state tables, which every glbinding call on every thread reads without a lock: it must
//   not overlap a glbinding call on another thread.

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)

#ifndef WINAPI
#define WINAPI
#endif
#ifndef CALLBACK
#define CALLBACK
#endif
#ifndef APIENTRY
#define APIENTRY
#endif

typedef int BOOL;
typedef unsigned char BYTE;
typedef unsigned short WORD;
typedef std::uint32_t DWORD;
typedef unsigned int UINT;
typedef int INT;
typedef std::int32_t LONG;
typedef LONG* LPLONG;
typedef char CHAR;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef void* LPVOID;
typedef void* PVOID;
typedef DWORD* LPDWORD;
typedef std::size_t SIZE_T;
typedef std::intptr_t INT_PTR;
typedef std::uintptr_t UINT_PTR;
typedef std::intptr_t LONG_PTR;
typedef std::uintptr_t ULONG_PTR;
typedef std::uintptr_t DWORD_PTR;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;
typedef LONG_PTR LRESULT;
typedef WORD ATOM;

typedef void* HANDLE;
typedef void* HGDIOBJ;
struct HWND__;
typedef HWND__* HWND;
struct HDC__;
typedef HDC__* HDC;
struct HGLRC__;
typedef HGLRC__* HGLRC;
struct HINSTANCE__;
typedef HINSTANCE__* HINSTANCE;
typedef HINSTANCE HMODULE;
struct HICON__;
typedef HICON__* HICON;
typedef HICON HCURSOR;
struct HBRUSH__;
typedef HBRUSH__* HBRUSH;
struct HMENU__;
typedef HMENU__* HMENU;

typedef LRESULT(CALLBACK* WNDPROC)(HWND, UINT, WPARAM, LPARAM);
// As in Win32. Casting a PROC to the function's own type warns under -Wcast-function-type;
// callers cast through void (*)(), the type GCC lets match any other.
typedef INT_PTR(WINAPI* PROC)();

#ifndef TRUE
constexpr BOOL TRUE = 1;
#endif
#ifndef FALSE
constexpr BOOL FALSE = 0;
#endif

struct WNDCLASSEXA {
    UINT cbSize;
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    HICON hIcon;
    HCURSOR hCursor;
    HBRUSH hbrBackground;
    LPCSTR lpszMenuName;
    LPCSTR lpszClassName;
    HICON hIconSm;
};
typedef WNDCLASSEXA* PWNDCLASSEXA;
typedef WNDCLASSEXA* LPWNDCLASSEXA;

struct PIXELFORMATDESCRIPTOR {
    WORD nSize;
    WORD nVersion;
    DWORD dwFlags;
    BYTE iPixelType;
    BYTE cColorBits;
    BYTE cRedBits;
    BYTE cRedShift;
    BYTE cGreenBits;
    BYTE cGreenShift;
    BYTE cBlueBits;
    BYTE cBlueShift;
    BYTE cAlphaBits;
    BYTE cAlphaShift;
    BYTE cAccumBits;
    BYTE cAccumRedBits;
    BYTE cAccumGreenBits;
    BYTE cAccumBlueBits;
    BYTE cAccumAlphaBits;
    BYTE cDepthBits;
    BYTE cStencilBits;
    BYTE cAuxBuffers;
    BYTE iLayerType;
    BYTE bReserved;
    DWORD dwLayerMask;
    DWORD dwVisibleMask;
    DWORD dwDamageMask;
};
typedef PIXELFORMATDESCRIPTOR* PPIXELFORMATDESCRIPTOR;
typedef PIXELFORMATDESCRIPTOR* LPPIXELFORMATDESCRIPTOR;
static_assert(sizeof(PIXELFORMATDESCRIPTOR) == 40);

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
typedef SECURITY_ATTRIBUTES* PSECURITY_ATTRIBUTES;
typedef SECURITY_ATTRIBUTES* LPSECURITY_ATTRIBUTES;

// Integer resource ids and class atoms travel in a string pointer, as in Win32.
inline LPSTR MAKEINTRESOURCEA(WORD id) { return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(id)); }
inline LPSTR MAKEINTATOM(ATOM atom) { return reinterpret_cast<LPSTR>(static_cast<ULONG_PTR>(atom)); }

// Window class styles and window styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_OWNDC = 0x0020;
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_OVERLAPPEDWINDOW = 0x00CF0000;
constexpr DWORD WS_EX_WINDOWEDGE = 0x00000100;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

// Window messages that DefWindowProcA answers specially.
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_NCCREATE = 0x0081;

// System cursors (LoadCursorA with a null instance). Macros as in Win32: an inline pointer
// variable would be a unique symbol that keeps a plug-in from ever being unloaded.
#define IDC_ARROW MAKEINTRESOURCEA(32512)
#define IDC_IBEAM MAKEINTRESOURCEA(32513)
#define IDC_WAIT MAKEINTRESOURCEA(32514)
#define IDC_CROSS MAKEINTRESOURCEA(32515)

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
constexpr int DC_BRUSH = 18;
constexpr int DC_PEN = 19;

// Pixel format descriptor.
constexpr DWORD PFD_DOUBLEBUFFER = 0x00000001;
constexpr DWORD PFD_STEREO = 0x00000002;
constexpr DWORD PFD_DRAW_TO_WINDOW = 0x00000004;
constexpr DWORD PFD_DRAW_TO_BITMAP = 0x00000008;
constexpr DWORD PFD_SUPPORT_GDI = 0x00000010;
constexpr DWORD PFD_SUPPORT_OPENGL = 0x00000020;
constexpr DWORD PFD_GENERIC_FORMAT = 0x00000040;
constexpr DWORD PFD_DEPTH_DONTCARE = 0x20000000;
constexpr DWORD PFD_DOUBLEBUFFER_DONTCARE = 0x40000000;
constexpr DWORD PFD_STEREO_DONTCARE = 0x80000000;
constexpr BYTE PFD_TYPE_RGBA = 0;
constexpr BYTE PFD_TYPE_COLORINDEX = 1;
constexpr BYTE PFD_MAIN_PLANE = 0;

// Waits.
constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
constexpr DWORD WAIT_ABANDONED = 0x00000080;
constexpr DWORD WAIT_TIMEOUT = 0x00000102;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Last-error codes that these calls set.
constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_FUNCTION = 1;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_BUSY = 170;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_TOO_MANY_POSTS = 298;
constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
constexpr DWORD ERROR_CLASS_HAS_WINDOWS = 1412;
constexpr DWORD ERROR_DC_NOT_FOUND = 1425;
constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
constexpr DWORD ERROR_INVALID_PIXEL_FORMAT = 2000;
constexpr DWORD ERROR_INVALID_OPERATION = 4317;

extern "C" {

// KERNEL32
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName);
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD dwErrCode);
HANDLE WINAPI CreateSemaphoreA(LPSECURITY_ATTRIBUTES lpSemaphoreAttributes, LONG lInitialCount, LONG lMaximumCount,
                               LPCSTR lpName);
BOOL WINAPI ReleaseSemaphore(HANDLE hSemaphore, LONG lReleaseCount, LPLONG lpPreviousCount);
HANDLE WINAPI CreateMutexA(LPSECURITY_ATTRIBUTES lpMutexAttributes, BOOL bInitialOwner, LPCSTR lpName);
BOOL WINAPI ReleaseMutex(HANDLE hMutex);
DWORD WINAPI GetCurrentProcessId();
DWORD WINAPI WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);
BOOL WINAPI CloseHandle(HANDLE hObject);

// USER32
HCURSOR WINAPI LoadCursorA(HINSTANCE hInstance, LPCSTR lpCursorName);
LRESULT WINAPI DefWindowProcA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* lpwcx);
BOOL WINAPI UnregisterClassA(LPCSTR lpClassName, HINSTANCE hInstance);
HWND WINAPI CreateWindowExA(DWORD dwExStyle, LPCSTR lpClassName, LPCSTR lpWindowName, DWORD dwStyle, int X, int Y,
                            int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam);
BOOL WINAPI DestroyWindow(HWND hWnd);
HDC WINAPI GetDC(HWND hWnd);
int WINAPI ReleaseDC(HWND hWnd, HDC hDC);

// GDI32
HGDIOBJ WINAPI GetStockObject(int i);
int WINAPI ChoosePixelFormat(HDC hdc, const PIXELFORMATDESCRIPTOR* ppfd);
BOOL WINAPI SetPixelFormat(HDC hdc, int format, const PIXELFORMATDESCRIPTOR* ppfd);
int WINAPI GetPixelFormat(HDC hdc);
int WINAPI DescribePixelFormat(HDC hdc, int iPixelFormat, UINT nBytes, LPPIXELFORMATDESCRIPTOR ppfd);

// OPENGL32
HGLRC WINAPI wglCreateContext(HDC hdc);
BOOL WINAPI wglDeleteContext(HGLRC hglrc);
BOOL WINAPI wglMakeCurrent(HDC hdc, HGLRC hglrc);
HGLRC WINAPI wglGetCurrentContext();
HDC WINAPI wglGetCurrentDC();
BOOL WINAPI wglShareLists(HGLRC hglrc1, HGLRC hglrc2);
PROC WINAPI wglGetProcAddress(LPCSTR lpszProc);

} // extern "C"

#pragma GCC visibility pop
