/*
 * Exercises a window layer through the Win32 calls it offers: window classes, windows, device
 * contexts, pixel formats, system objects and the last-error code. The tests follow the order the
 * API imposes: register a class, create windows of it, get a device context, choose and set a
 * pixel format, then destroy the windows before unregistering the class. The class registry
 * outlives a single test, so tests that register a class take a name from uniqueClassName and
 * unregister it at the end. Many failures are checked both by return value and by GetLastError,
 * often after a reset so that a stale code can't pass for a fresh one.
 */
#include "PlatformTestSupport.h"

#include <kxplatform/Faults.h>

#include <gtest/gtest.h>

#include <cctype>
#include <thread>

using kxtest::classDescription;
using kxtest::pluginPixelFormat;
using kxtest::TestWindow;
using kxtest::uniqueClassName;

namespace {

// Makes an 8 x 8 window without a parent. The result is null when creation fails, as for an
// unregistered class. The caller destroys the window, on the same thread, before unregistering the
// class.
HWND createWindow(const std::string& className)
{
    return CreateWindowExA(0, className.c_str(), "w", 0, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
}

TEST(PlatformWindowClass, RegisteringANameTwiceFailsWhateverItsCase)
{
    const std::string name = uniqueClassName("Twice");
    const WNDCLASSEXA first = classDescription(name);
    const ATOM atom = RegisterClassExA(&first);
    ASSERT_NE(atom, 0);

    // Same letters, other case: the registry must treat both spellings as one name. The cast to
    // unsigned char is needed because toupper is undefined for negative char values.
    std::string upper = name;
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    for (const std::string& again : {name, upper}) {
        const WNDCLASSEXA second = classDescription(again);
        // GetLastError keeps its value until something sets it, so without this reset the second
        // round could pass on the code left by the first.
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(RegisterClassExA(&second), 0) << again;
        EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS) << again;
    }
    // The two refused registrations must leave the first one in place, so exactly one
    // unregistration succeeds here.
    EXPECT_TRUE(UnregisterClassA(name.c_str(), nullptr));
    // Once unregistered, the name is free again.
    EXPECT_NE(RegisterClassExA(&first), 0);
    EXPECT_TRUE(UnregisterClassA(name.c_str(), nullptr));
}

TEST(PlatformWindowClass, UnregisteringFailsForUnknownNamesAndWhileWindowsExist)
{
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(UnregisterClassA("NoSuchClassEver", nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);

    const std::string name = uniqueClassName("Busy");
    const WNDCLASSEXA description = classDescription(name);
    ASSERT_NE(RegisterClassExA(&description), 0);
    // Two windows show that the class stays busy until the last one goes: with two windows and
    // then with one, unregistering fails; with none it succeeds.
    const HWND first = createWindow(name);
    const HWND second = createWindow(name);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);

    EXPECT_FALSE(UnregisterClassA(name.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    EXPECT_TRUE(DestroyWindow(first));
    EXPECT_FALSE(UnregisterClassA(name.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_HAS_WINDOWS);
    EXPECT_TRUE(DestroyWindow(second));
    EXPECT_TRUE(UnregisterClassA(name.c_str(), nullptr));
    // Gone means gone: the second unregistration has nothing to remove.
    EXPECT_FALSE(UnregisterClassA(name.c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_CLASS_DOES_NOT_EXIST);
}

TEST(PlatformWindowClass, RegistryIsSharedByAllThreads)
{
    const std::string name = uniqueClassName("Threads");
    const WNDCLASSEXA description = classDescription(name);
    ATOM fromOtherThread = 0;
    // The join ends the thread before the result is read, so the plain variable needs no lock.
    std::thread([&] { fromOtherThread = RegisterClassExA(&description); }).join();
    ASSERT_NE(fromOtherThread, 0);
    // The main thread now meets the name that the finished thread registered: the class belongs to
    // the process and outlives its thread.
    EXPECT_EQ(RegisterClassExA(&description), 0);
    EXPECT_EQ(GetLastError(), ERROR_CLASS_ALREADY_EXISTS);
    EXPECT_TRUE(UnregisterClassA(name.c_str(), nullptr));
}

// Each case starts from a fresh valid description and spoils one field, so a rejection can only
// come from that field.
TEST(PlatformWindowClass, InvalidDescriptionsAreRejected)
{
    const std::string name = uniqueClassName("Invalid");
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*spoil)(WNDCLASSEXA&);
    };
    const Case cases[] = {
        {"wrong size", [](WNDCLASSEXA& d) { d.cbSize = 0; }},
        {"no name", [](WNDCLASSEXA& d) { d.lpszClassName = nullptr; }},
        {"empty name", [](WNDCLASSEXA& d) { d.lpszClassName = ""; }},
        {"negative extra bytes", [](WNDCLASSEXA& d) { d.cbWndExtra = -1; }},
    };
    for (const Case& c : cases) {
        WNDCLASSEXA description = classDescription(name);
        c.spoil(description);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(RegisterClassExA(&description), 0) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER) << c.what;
    }
    EXPECT_EQ(RegisterClassExA(nullptr), 0);
    // No rejected attempt may have entered the name in the registry, so there is nothing to
    // unregister.
    EXPECT_FALSE(UnregisterClassA(name.c_str(), nullptr));
}

TEST(PlatformWindow, CreationNeedsARegisteredClassGivenByNameOrAtom)
{
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(createWindow("NoSuchClassEver"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_CANNOT_FIND_WND_CLASS);

    const std::string name = uniqueClassName("Atom");
    const WNDCLASSEXA description = classDescription(name);
    const ATOM atom = RegisterClassExA(&description);
    ASSERT_NE(atom, 0);
    // MAKEINTATOM passes the 16-bit atom in the pointer parameter that otherwise carries the class
    // name.
    const HWND window =
        CreateWindowExA(0, MAKEINTATOM(atom), "w", 0, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // The atom finds the same class as the name would, so the rule that a class with windows can't
    // go holds here too.
    EXPECT_FALSE(UnregisterClassA(MAKEINTATOM(atom), nullptr));
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(UnregisterClassA(MAKEINTATOM(atom), nullptr));
}

TEST(PlatformWindow, DestroyedWindowAndItsDeviceContextAreInvalidAndNeverReused)
{
    const std::string name = uniqueClassName("Destroyed");
    const WNDCLASSEXA description = classDescription(name);
    ASSERT_NE(RegisterClassExA(&description), 0);
    const HWND window = createWindow(name);
    // The handle is kept past its release and past the window's destruction, to check below that
    // it no longer works.
    const HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    ASSERT_TRUE(DestroyWindow(window));

    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(GetDC(window), nullptr);
    const PIXELFORMATDESCRIPTOR descriptor = pluginPixelFormat();
    // The device context went with its window, so it can neither choose nor take a format. The
    // error checked below is the one set by SetPixelFormat, the later call.
    EXPECT_EQ(ChoosePixelFormat(dc, &descriptor), 0);
    EXPECT_FALSE(SetPixelFormat(dc, 1, &descriptor));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // The new window is made while both old handles are remembered. If either value came back,
    // code holding a stale handle would reach the wrong window.
    const HWND next = createWindow(name);
    EXPECT_NE(next, window);
    EXPECT_NE(GetDC(next), dc);
    EXPECT_TRUE(DestroyWindow(next));
    EXPECT_TRUE(UnregisterClassA(name.c_str(), nullptr));
}

TEST(PlatformWindow, OnlyTheCreatingThreadDestroysAWindow)
{
    TestWindow window;
    ASSERT_TRUE(window.ready());
    // Both start at the values the test rejects, so a thread that failed to write them would not
    // pass.
    BOOL destroyed = TRUE;
    DWORD error = ERROR_SUCCESS;
    std::thread([&] {
        destroyed = DestroyWindow(window.window());
        // Read inside the thread because the last error is per thread; after the join the main
        // thread would see only its own code.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(error, ERROR_ACCESS_DENIED);
}

TEST(PlatformWindow, DestroyingAParentDestroysItsChildren)
{
    const std::string name = uniqueClassName("Parent");
    const WNDCLASSEXA description = classDescription(name);
    ASSERT_NE(RegisterClassExA(&description), 0);
    const HWND parent = createWindow(name);
    const HWND child = CreateWindowExA(0, name.c_str(), "c", 0, 0, 0, 8, 8, parent, nullptr, nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    EXPECT_TRUE(DestroyWindow(parent));
    // The child is already gone with its parent. The unregistration that follows confirms it,
    // since a surviving child would keep the class busy.
    EXPECT_FALSE(DestroyWindow(child));
    EXPECT_TRUE(UnregisterClassA(name.c_str(), nullptr));
}

TEST(PlatformDeviceContext, GetAndReleaseArePaired)
{
    TestWindow window;
    TestWindow other;
    ASSERT_TRUE(window.ready() && other.ready());
    // TestWindow holds one GetDC of each window.
    EXPECT_EQ(GetDC(window.window()), window.dc()) << "a window has one device context";
    // A mismatched release must also leave the count alone: the two releases below still succeed.
    EXPECT_EQ(ReleaseDC(other.window(), window.dc()), 0) << "not that window's device context";
    // The count stands at two, one from the fixture and one from the GetDC above, so two releases
    // succeed and the third returns 0.
    EXPECT_EQ(ReleaseDC(window.window(), window.dc()), 1);
    EXPECT_EQ(ReleaseDC(window.window(), window.dc()), 1);
    EXPECT_EQ(ReleaseDC(window.window(), window.dc()), 0) << "released more often than got";
    EXPECT_EQ(GetDC(window.window()), window.dc());  // for the fixture's own release
}

TEST(PlatformPixelFormat, ChoiceMatchesTheRequest)
{
    TestWindow window(pluginPixelFormat(), false);
    ASSERT_TRUE(window.ready());
    // With no descriptor to fill, the call returns the highest format index, which is also the
    // number of formats.
    const int count = DescribePixelFormat(window.dc(), 1, 0, nullptr);
    ASSERT_GT(count, 0);

    struct Case {
        const char* what;
        DWORD flags;
        BYTE depth;
        BYTE stencil;
    };
    const Case cases[] = {
        {"plug-in request", PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL, 8, 0},
        {"double buffered", PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER, 24, 8},
        {"no depth", PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL, 0, 0},
    };
    for (const Case& c : cases) {
        PIXELFORMATDESCRIPTOR request = pluginPixelFormat();
        request.dwFlags = c.flags;
        request.cDepthBits = c.depth;
        request.cStencilBits = c.stencil;
        // Format indices run from 1 to count; 0 reports failure.
        const int format = ChoosePixelFormat(window.dc(), &request);
        ASSERT_GE(format, 1) << c.what;
        ASSERT_LE(format, count) << c.what;
        PIXELFORMATDESCRIPTOR chosen{};
        ASSERT_EQ(DescribePixelFormat(window.dc(), format, sizeof chosen, &chosen), count);
        EXPECT_EQ(chosen.nSize, sizeof(PIXELFORMATDESCRIPTOR));
        EXPECT_EQ(chosen.dwFlags & c.flags, c.flags) << c.what;
        // Double buffering has to match both ways. The check before only asks that requested flags
        // are present, so it would accept a double-buffered format for a single-buffered request.
        EXPECT_EQ(chosen.dwFlags & PFD_DOUBLEBUFFER, c.flags & PFD_DOUBLEBUFFER) << c.what;
        EXPECT_EQ(chosen.iPixelType, PFD_TYPE_RGBA) << c.what;
        EXPECT_EQ(chosen.cColorBits, 32) << c.what;
        // Depth and stencil are minimums: a request for 8 depth bits may get 24.
        EXPECT_GE(chosen.cDepthBits, c.depth) << c.what;
        EXPECT_GE(chosen.cStencilBits, c.stencil) << c.what;
    }
}

TEST(PlatformPixelFormat, UnsatisfiableOrMalformedRequestsChooseNothing)
{
    TestWindow window(pluginPixelFormat(), false);
    ASSERT_TRUE(window.ready());
    struct Case {
        const char* what;
        void (*spoil)(PIXELFORMATDESCRIPTOR&);
        DWORD error;
    };
    // The first three requests are well formed but ask for something no format offers; the last
    // two have a malformed header. The error code tells the two kinds apart.
    const Case cases[] = {
        {"colour index", [](PIXELFORMATDESCRIPTOR& d) { d.iPixelType = PFD_TYPE_COLORINDEX; }, ERROR_INVALID_PIXEL_FORMAT},
        {"GDI drawing", [](PIXELFORMATDESCRIPTOR& d) { d.dwFlags |= PFD_SUPPORT_GDI; }, ERROR_INVALID_PIXEL_FORMAT},
        {"stereo", [](PIXELFORMATDESCRIPTOR& d) { d.dwFlags |= PFD_STEREO; }, ERROR_INVALID_PIXEL_FORMAT},
        {"wrong size", [](PIXELFORMATDESCRIPTOR& d) { d.nSize = 0; }, ERROR_INVALID_PARAMETER},
        {"wrong version", [](PIXELFORMATDESCRIPTOR& d) { d.nVersion = 2; }, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        PIXELFORMATDESCRIPTOR request = pluginPixelFormat();
        c.spoil(request);
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(ChoosePixelFormat(window.dc(), &request), 0) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    EXPECT_EQ(ChoosePixelFormat(window.dc(), nullptr), 0);
}

TEST(PlatformPixelFormat, ADeviceContextTakesOneFormat)
{
    TestWindow window(pluginPixelFormat(), false);
    ASSERT_TRUE(window.ready());
    const int count = DescribePixelFormat(window.dc(), 1, 0, nullptr);
    // The test sets format 2 and then tries to change to 1, so it needs at least two.
    ASSERT_GE(count, 2);
    const PIXELFORMATDESCRIPTOR descriptor = pluginPixelFormat();

    EXPECT_EQ(GetPixelFormat(window.dc()), 0);
    // 0 and count + 1 lie just outside the valid range on either side.
    EXPECT_FALSE(SetPixelFormat(window.dc(), 0, &descriptor));
    EXPECT_FALSE(SetPixelFormat(window.dc(), count + 1, &descriptor));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
    EXPECT_EQ(GetPixelFormat(window.dc()), 0) << "a rejected format is not set";

    ASSERT_TRUE(SetPixelFormat(window.dc(), 2, &descriptor));
    EXPECT_EQ(GetPixelFormat(window.dc()), 2);
    EXPECT_TRUE(SetPixelFormat(window.dc(), 2, &descriptor)) << "the same format again is harmless";
    // The rejected index above left this same error code behind, so it must be cleared for the
    // next check to mean anything.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(SetPixelFormat(window.dc(), 1, &descriptor));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
    EXPECT_EQ(GetPixelFormat(window.dc()), 2);
}

TEST(PlatformPixelFormat, AContextNeedsAFormat)
{
    TestWindow window(pluginPixelFormat(), false);
    ASSERT_TRUE(window.ready());
    SetLastError(ERROR_SUCCESS);
    // The window was made without a pixel format, and a context can't be created until
    // SetPixelFormat has succeeded on its device context.
    EXPECT_EQ(wglCreateContext(window.dc()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PIXEL_FORMAT);
}

TEST(PlatformSystemObjects, ModuleCursorAndStockObjects)
{
    const HMODULE module = GetModuleHandleA(nullptr);
    EXPECT_NE(module, nullptr);
    EXPECT_EQ(GetModuleHandleA(nullptr), module);
    EXPECT_EQ(GetModuleHandleA("user32.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);

    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ(LoadCursorA(module, IDC_ARROW), nullptr) << "the module has no cursor resources";

    EXPECT_NE(GetStockObject(BLACK_BRUSH), nullptr);
    EXPECT_NE(GetStockObject(BLACK_BRUSH), GetStockObject(WHITE_BRUSH));
    // Index 9 is a gap in the stock object numbers, and negative indices are out of range; both
    // give null.
    EXPECT_EQ(GetStockObject(9), nullptr);
    EXPECT_EQ(GetStockObject(-1), nullptr);

    // The two messages signal consent differently: WM_NCCREATE must return TRUE for creation to go
    // on, WM_CREATE must return 0.
    EXPECT_EQ(DefWindowProcA(nullptr, WM_NCCREATE, 0, 0), TRUE);
    EXPECT_EQ(DefWindowProcA(nullptr, WM_CREATE, 0, 0), 0);
}

TEST(PlatformLastError, IsPerThread)
{
    SetLastError(1234);
    DWORD seenByOther = 0;
    std::thread([&] {
        seenByOther = GetLastError();
        SetLastError(99);
    }).join();
    // The new thread starts without an error, so 1234 is not visible there, and its 99 does not
    // reach this thread.
    EXPECT_EQ(seenByOther, ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), 1234u);
}

} // namespace
