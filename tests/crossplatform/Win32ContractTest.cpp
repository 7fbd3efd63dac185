// What the runtime relies on in Win32 and WGL, checked on both systems the project runs on:
// Linux through the stand-in (platform/) and the Windows build under Wine. A case that holds
// on one and fails on the other shows where the stand-in departs from a real implementation.

#include "runtime/gl/WglExtensions.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <string>
#include <thread>
#include <vector>

namespace {

// Name and value pairs, ended by a single 0: context version 3.3.
constexpr int kCore33[] = {wgl::kContextMajorVersionARB, 3, wgl::kContextMinorVersionARB, 3, 0};

std::string uniqueClassName()
{
    // A class name can be registered once per module, so each window gets its own, from
    // KxContractTest0 upwards. The counter is atomic so that windows made on several threads still
    // differ.
    static std::atomic<int> counter{0};
    return "KxContractTest" + std::to_string(counter++);
}

// The format the runtime asks for: RGBA, 32 colour bits, 8 depth bits.
PIXELFORMATDESCRIPTOR openglPixelFormat()
{
    PIXELFORMATDESCRIPTOR format{};
    format.nSize = sizeof format;
    format.nVersion = 1;
    format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    format.iPixelType = PFD_TYPE_RGBA;
    format.cColorBits = 32;
    format.cDepthBits = 8;
    return format;
}

// A class, a hidden window of it and its device context with an OpenGL pixel format.
class HiddenWindow {
public:
    // Nothing is thrown here. A failed step leaves a null handle or a zero format that the later
    // steps test for, and ready() reports whether the whole chain succeeded.
    HiddenWindow() : className_(uniqueClassName())
    {
        WNDCLASSEXA description{};
        description.cbSize = sizeof description;
        description.style = CS_HREDRAW | CS_VREDRAW;
        description.lpfnWndProc = DefWindowProcA;
        description.hInstance = GetModuleHandleA(nullptr);
        description.lpszClassName = className_.c_str();
        registered_ = RegisterClassExA(&description) != 0;
        window_ = CreateWindowExA(0, className_.c_str(), "contract", 0, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
        dc_ = window_ != nullptr ? GetDC(window_) : nullptr;
        PIXELFORMATDESCRIPTOR format = openglPixelFormat();
        const int chosen = dc_ != nullptr ? ChoosePixelFormat(dc_, &format) : 0;
        // The format has to be set before wglCreateContext is called on this device context.
        ready_ = registered_ && chosen != 0 && SetPixelFormat(dc_, chosen, &format) != FALSE;
    }
    ~HiddenWindow()
    {
        // Released in reverse order of creation: the device context needs its window, and a class
        // can't be unregistered while a window of it exists.
        if (dc_ != nullptr) {
            ReleaseDC(window_, dc_);
        }
        if (window_ != nullptr) {
            DestroyWindow(window_);
        }
        if (registered_) {
            UnregisterClassA(className_.c_str(), GetModuleHandleA(nullptr));
        }
    }
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;

    bool ready() const { return ready_; }
    HWND window() const { return window_; }
    HDC dc() const { return dc_; }
    const std::string& className() const { return className_; }

private:
    std::string className_;
    bool registered_ = false;
    bool ready_ = false;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
};

// A legacy root current on this thread, and 3.3 contexts made from it; all deleted at the end.
class ContractTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(window.ready());
        // wglGetProcAddress answers only while a context is current, so a context from plain
        // wglCreateContext has to come first, to look up the function that makes the 3.3 ones.
        root = wglCreateContext(window.dc());
        ASSERT_NE(root, nullptr);
        ASSERT_TRUE(wglMakeCurrent(window.dc(), root));
        // The step through void (*)() avoids the compiler's warning about casting between unlike
        // function types.
        create = reinterpret_cast<wgl::CreateContextAttribsARB>(
            reinterpret_cast<void (*)()>(wglGetProcAddress("wglCreateContextAttribsARB")));
        ASSERT_NE(create, nullptr);
    }
    void TearDown() override
    {
        // GoogleTest also calls this after a failed SetUp, hence the null check on root. The
        // window is a member and is destroyed later, so its device context outlives the contexts.
        wglMakeCurrent(nullptr, nullptr);
        for (HGLRC context : made) {
            wglDeleteContext(context);
        }
        if (root != nullptr) {
            wglDeleteContext(root);
        }
    }
    // Makes a context that shares with no other and notes it for TearDown. On failure it returns
    // null, which the caller has to check.
    HGLRC make33()
    {
        const HGLRC context = create(window.dc(), nullptr, kCore33);
        if (context != nullptr) {
            made.push_back(context);
        }
        return context;
    }

    HiddenWindow window;
    HGLRC root = nullptr;
    wgl::CreateContextAttribsARB create = nullptr;
    std::vector<HGLRC> made;
};

TEST_F(ContractTest, ExtensionFunctionsAnswerOnlyWithAContextCurrent)
{
    EXPECT_NE(wglGetProcAddress("wglGetExtensionsStringARB"), nullptr);
    EXPECT_EQ(wglGetProcAddress("wglNoSuchFunction"), nullptr);
    ASSERT_TRUE(wglMakeCurrent(nullptr, nullptr));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
    // The same name gave a function in SetUp; only the missing current context makes the
    // difference.
    EXPECT_EQ(wglGetProcAddress("wglCreateContextAttribsARB"), nullptr);
}

TEST_F(ContractTest, ShareListsTakesOnlyAContextThatWasNeverCurrent)
{
    const HGLRC fresh = make33();
    const HGLRC used = make33();
    const HGLRC current = make33();
    ASSERT_TRUE(fresh && used && current);
    EXPECT_TRUE(wglShareLists(root, fresh));

    ASSERT_TRUE(wglMakeCurrent(window.dc(), used));
    // Making root current releases the used context, so the refusal below comes from its past and
    // not from its present state.
    ASSERT_TRUE(wglMakeCurrent(window.dc(), root));
    EXPECT_FALSE(wglShareLists(root, used)) << "made current before";

    ASSERT_TRUE(wglMakeCurrent(window.dc(), current));
    EXPECT_FALSE(wglShareLists(root, current)) << "current now";
}

TEST_F(ContractTest, AContextCurrentOnAnotherThreadCanBeNeitherMadeCurrentNorDeleted)
{
    // These start as TRUE so that the expectations can only pass if the calls really returned
    // FALSE. The root stays current on the test's thread, which waits in join() meanwhile.
    BOOL madeCurrent = TRUE;
    BOOL deleted = TRUE;
    BOOL destroyed = TRUE;
    std::thread([&] {
        madeCurrent = wglMakeCurrent(window.dc(), root);
        deleted = wglDeleteContext(root);
        destroyed = DestroyWindow(window.window());
    }).join();
    EXPECT_FALSE(madeCurrent);
    EXPECT_FALSE(deleted);
    EXPECT_FALSE(destroyed) << "only the creating thread destroys a window";
    EXPECT_EQ(wglGetCurrentContext(), root);
}

TEST_F(ContractTest, AClassWithAWindowStaysRegisteredAndNamesIgnoreCase)
{
    EXPECT_FALSE(UnregisterClassA(window.className().c_str(), GetModuleHandleA(nullptr)));
    // KxContractTest0, for example, becomes KXCONTRACTTEST0, which has to collide with the class
    // the fixture still has registered.
    std::string upper = window.className();
    for (char& c : upper) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    WNDCLASSEXA again{};
    again.cbSize = sizeof again;
    again.lpfnWndProc = DefWindowProcA;
    again.hInstance = GetModuleHandleA(nullptr);
    again.lpszClassName = upper.c_str();
    EXPECT_EQ(RegisterClassExA(&again), 0) << "the same name in other case";
}

TEST_F(ContractTest, APixelFormatIsSetOnce)
{
    PIXELFORMATDESCRIPTOR format = openglPixelFormat();
    const int chosen = GetPixelFormat(window.dc());
    ASSERT_NE(chosen, 0);
    EXPECT_TRUE(SetPixelFormat(window.dc(), chosen, &format)) << "the same format again";
    // With a null descriptor the call only returns the highest format index. At least two formats
    // are needed, so that index 1, or 2 if 1 is the chosen one, is valid but different.
    const int count = DescribePixelFormat(window.dc(), 1, sizeof format, nullptr);
    ASSERT_GT(count, 1);
    EXPECT_FALSE(SetPixelFormat(window.dc(), chosen == 1 ? 2 : 1, &format)) << "another format";
}

TEST_F(ContractTest, DeletingTheCurrentContextLeavesNoneCurrent)
{
    const HGLRC context = make33();
    ASSERT_NE(context, nullptr);
    ASSERT_TRUE(wglMakeCurrent(window.dc(), context));
    // make33 has just added this context at the end; it is taken out so that TearDown doesn't
    // delete it again.
    made.pop_back();
    EXPECT_TRUE(wglDeleteContext(context));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);
}

} // namespace
