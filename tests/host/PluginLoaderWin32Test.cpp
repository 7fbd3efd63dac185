// The Windows host library reading the nine DLLs as a host does: the PIPL resource from the
// file mapped as data, before any of its code runs, then the DLL itself.

#include "Plugins/BilateralBlur/BilateralBlurPropertyList.h"
#include "Plugins/ChannelShift/ChannelShiftPropertyList.h"
#include "Plugins/Contrast/ContrastPropertyList.h"
#include "Plugins/Gamma/GammaPropertyList.h"
#include "Plugins/GaussianBlur/GaussianBlurPropertyList.h"
#include "Plugins/HueAndSaturation/HueAndSaturationPropertyList.h"
#include "Plugins/LookUpImage/LookUpImagePropertyList.h"
#include "Plugins/SuperGlitch/SuperGlitchPropertyList.h"
#include "Plugins/Vignette/VignettePropertyList.h"
#include "host/HostError.h"
#include "host/Plugin.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Pairs a built DLL with the values its list should contain. The values are held by reference, so
// they must outlive the table, as the namespace-level constants below do.
struct PluginCase {
    const char* file;
    const Vantorel::PropertyListValues& values;
};

const std::vector<PluginCase> kPlugins = {
    {"KXGaussianBlur.aex", Vantorel::GaussianBlur::kPropertyListValues},
    {"KXLookUpImage.aex", Vantorel::LookUpImage::kPropertyListValues},
    {"KXHueAndSaturation.aex", Vantorel::HueAndSaturation::kPropertyListValues},
    {"KXContrast.aex", Vantorel::Contrast::kPropertyListValues},
    {"KXVignette.aex", Vantorel::Vignette::kPropertyListValues},
    {"KXGamma.aex", Vantorel::Gamma::kPropertyListValues},
    {"KXBilateralBlur.aex", Vantorel::BilateralBlur::kPropertyListValues},
    {"KXChannelShift.aex", Vantorel::ChannelShift::kPropertyListValues},
    {"KXSuperGlitch.aex", Vantorel::SuperGlitch::kPropertyListValues},
};

// KX_PLUGIN_DIR comes from the build, so the tests do not depend on the working directory.
std::filesystem::path pluginPath(const char* file) { return std::filesystem::path(KX_PLUGIN_DIR) / file; }

// Expected values come from the plug-ins' own headers, so changing a name or flag there needs no
// change here, but a DLL built from older values fails.
TEST(PluginLoaderWin32Test, ReadsEachPropertyListWithoutLoadingTheDll)
{
    for (const PluginCase& plugin : kPlugins) {
        // Names the DLL in each failure, since all nine run through the same lines.
        SCOPED_TRACE(plugin.file);
        const std::filesystem::path path = pluginPath(plugin.file);
        const kxhost::PropertyList list = kxhost::Plugin::inspect(path);
        EXPECT_EQ(list.name(), plugin.values.name);
        EXPECT_EQ(list.matchName(), plugin.values.matchName);
        EXPECT_EQ(list.category(), plugin.values.category);
        EXPECT_EQ(list.entryPoint(), plugin.values.entryPoint);
        EXPECT_EQ(list.version(), plugin.values.flags.myVersion);
        // The cast makes both sides unsigned and keeps the bit pattern, even for a flag in the top
        // bit.
        EXPECT_EQ(list.globalFlags(), static_cast<std::uint32_t>(plugin.values.flags.outFlags));
        EXPECT_EQ(list.globalFlags2(), static_cast<std::uint32_t>(plugin.values.flags.outFlags2));
        // Mapped as data only, the DLL never became a loaded module, and none stays behind.
        EXPECT_EQ(GetModuleHandleA(path.string().c_str()), nullptr);
    }
}

TEST(PluginLoaderWin32Test, LoadsTheDllAndResolvesTheEntryItsListNames)
{
    const std::filesystem::path path = pluginPath("KXGamma.aex");
    {
        // The inner scope ends the only pointer this test holds, so the check after it sees the
        // state once the plug-in is gone.
        const std::shared_ptr<kxhost::Plugin> plugin = kxhost::Plugin::load(path);
        ASSERT_NE(plugin->entry(), nullptr);
        // GetModuleHandleA adds no reference, so there is nothing to free and the query cannot
        // keep the DLL loaded.
        const HMODULE module = GetModuleHandleA(path.string().c_str());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(reinterpret_cast<void*>(plugin->entry()),
                  reinterpret_cast<void*>(GetProcAddress(module, "EntryPointFunc")));
    }
    EXPECT_EQ(GetModuleHandleA(path.string().c_str()), nullptr) << "unloaded with the plug-in";
}

// The three files fail at different stages: one is not an executable image, one is a valid image
// without the resource, and one does not exist. Each must give its own message.
TEST(PluginLoaderWin32Test, RefusesFilesThatAreNoPlugIn)
{
    const std::filesystem::path text = std::filesystem::temp_directory_path() / "kx_not_a_dll.aex";
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // inspect opens it.
    std::ofstream(text) << "not a DLL";
    char self[MAX_PATH] = {};
    // A null module means the running program; the call returns 0 on failure, which would leave an
    // empty path and test the wrong refusal.
    ASSERT_NE(GetModuleFileNameA(nullptr, self, MAX_PATH), 0u);
    struct Refusal {
        std::filesystem::path path;
        const char* says;
    };
    const std::vector<Refusal> refusals = {
        {text, "is not a Windows DLL"},
        {self, "has no PIPL resource 16000 in US English"},  // this test program: a PE file without one
        {pluginPath("KXNoSuchPlugin.aex"), "is not a file"},
    };
    for (const Refusal& refusal : refusals) {
        SCOPED_TRACE(refusal.path.string());
        try {
            kxhost::Plugin::inspect(refusal.path);
            // Reached only if inspect throws nothing. It records the failure without leaving the
            // loop, so the remaining files are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const kxhost::PluginError& error) {
            // Looks for a part of the message, so the wording around it, such as the path, may
            // vary.
            EXPECT_NE(std::string(error.what()).find(refusal.says), std::string::npos) << error.what();
        }
    }
    std::filesystem::remove(text);
}

} // namespace
