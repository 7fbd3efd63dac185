/*
 * Loads a probe module with RTLD_LOCAL and calls the platform through it and directly in turn, to
 * show that both sides see one set of window classes, current contexts, armed faults and call
 * counters. Each step changes state on one side and checks it on the other.
 */
#include "PlatformTestSupport.h"

#include <kxplatform/Faults.h>

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>

namespace {

struct ModuleCloser {
    void operator()(void* module) const { dlclose(module); }
};

template <typename Function>
Function symbol(void* module, const char* name)
{
    // Yields null for a missing name, so the caller checks the pointers before using them.
    return reinterpret_cast<Function>(dlsym(module, name));
}

TEST(PlatformProcessWide, ALocallyLoadedModuleSharesClassesContextsAndFaults)
{
    // Declared first and so destroyed last: the function pointers below are valid only while the
    // module stays loaded.
    const std::unique_ptr<void, ModuleCloser> module(dlopen(KX_PLATFORM_PROBE, RTLD_NOW | RTLD_LOCAL));
    ASSERT_TRUE(module) << dlerror();
    const auto registerClass = symbol<ATOM (*)(const char*)>(module.get(), "kxProbeRegisterClass");
    const auto currentContext = symbol<HGLRC (*)()>(module.get(), "kxProbeCurrentContext");
    const auto makeCurrent = symbol<BOOL (*)(HDC, HGLRC)>(module.get(), "kxProbeMakeCurrent");
    ASSERT_TRUE(registerClass && currentContext && makeCurrent);

    const kxplatform::FaultGuard faults;
    const std::string name = kxtest::uniqueClassName("Probe");
    ASSERT_NE(registerClass(name.c_str()), 0);
    const WNDCLASSEXA description = kxtest::classDescription(name);
    EXPECT_EQ(RegisterClassExA(&description), 0) << "the module registered it in the same registry";
    EXPECT_TRUE(UnregisterClassA(name.c_str(), nullptr));

    kxtest::RootContext root;
    ASSERT_TRUE(root.ok);
    EXPECT_EQ(currentContext(), root.context.get()) << "one current context per thread";
    ASSERT_TRUE(makeCurrent(nullptr, nullptr));
    EXPECT_EQ(wglGetCurrentContext(), nullptr);

    // Drops the calls made so far, such as the one in RootContext, so that the final count covers
    // just the two below: the failed one through the module and the successful direct one.
    kxplatform::resetCallCounts();
    kxplatform::failCall("wglMakeCurrent", 0, 1);
    EXPECT_FALSE(makeCurrent(root.window.dc(), root.context.get())) << "faults armed here apply there";
    EXPECT_TRUE(wglMakeCurrent(root.window.dc(), root.context.get()));
    EXPECT_EQ(kxplatform::callCount("wglMakeCurrent"), 2) << "one set of counters";
}

} // namespace
