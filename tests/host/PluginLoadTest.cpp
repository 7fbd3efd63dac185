/*
 * Takes real shared libraries through loading, start-up, rendering and unloading. The load tests
 * ask the dynamic linker whether a library is still mapped, both after a Plugin is gone and after
 * a refusal. The render tests compare output pixels with a generated input and then read the
 * host's record of violations, so an effect that returns success but breaks a rule still fails.
 */
#include "host/Host.h"
#include "host/HostError.h"
#include "host/Plugin.h"
#include "tests/host/HostTestSupport.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

using kxhost::FrameRequest;
using kxhost::Host;
using kxhost::PixelDepth;
using kxhost::Plugin;
using kxhost::PluginError;
using kxhost::World;

// RTLD_NOLOAD never maps the file, but it does add a reference if the library is already mapped.
// Without the dlclose, asking would itself keep the library loaded.
bool isLoaded(const char* path)
{
    void* library = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (library != nullptr) {
        dlclose(library);
    }
    return library != nullptr;
}

// A plug-in that loads is dropped at once, as its pointer is not kept. Exceptions other than
// PluginError pass through to the test.
std::string loadError(const std::filesystem::path& path)
{
    try {
        Plugin::load(path);
    } catch (const PluginError& error) {
        return error.what();
    }
    return "(loaded)";
}

// A world whose every channel differs, with rows longer than the pixels need.
World patterned(int width, int height, PixelDepth depth)
{
    // The padding is three pixels' worth of bytes: 12 at 8 bits, so a row of 7 pixels takes 28 +
    // 12 = 40. Code that assumes tightly packed rows then reads the wrong pixels from the second
    // row on.
    World world(width, height, depth, width * kxhost::bytesPerPixel(depth) + 3 * kxhost::bytesPerChannel(depth) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Runs from 0 to just below 1, which keeps all four channels within 0 to 1 at every
            // depth.
            const float base = static_cast<float>(y * width + x) / static_cast<float>(width * height);
            world.setArgb(x, y, {1.0f - base * 0.5f, base, 0.25f + base * 0.5f, 1.0f - base});
        }
    }
    return world;
}

// Compares by coordinates, so the two worlds may have different row lengths. A failed assertion
// leaves only this function, at the first wrong pixel; the calling test goes on.
void expectSamePixels(const World& expected, const World& actual)
{
    ASSERT_EQ(expected.width(), actual.width());
    ASSERT_EQ(expected.height(), actual.height());
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            ASSERT_EQ(expected.argb(x, y), actual.argb(x, y)) << "pixel " << x << ", " << y;
        }
    }
}

TEST(PluginLoadTest, LoadsAPluginAndResolvesTheEntryItsListNames)
{
    auto plugin = Plugin::load(KX_HOST_PROBE);
    EXPECT_EQ(plugin->properties().name(), "KX Host Probe");
    EXPECT_EQ(plugin->properties().matchName(), "KX_Host_Probe");
    EXPECT_EQ(plugin->label(), KX_HOST_PROBE);
    void* library = dlopen(KX_HOST_PROBE, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library, nullptr) << "the library stays loaded while the Plugin lives";
    EXPECT_EQ(reinterpret_cast<void*>(plugin->entry()), dlsym(library, "EntryPointFunc"));
    // This handle holds its own reference and must go before the reset, or the library would
    // remain mapped and the last check would fail.
    dlclose(library);
    plugin.reset();
    EXPECT_FALSE(isLoaded(KX_HOST_PROBE));
}

// Each refusal is checked twice: the message names the reason, and the library must not be mapped
// afterwards. The missing entry matters most here, since looking up a symbol needs the library
// open.
TEST(PluginLoadTest, RejectedFilesAreNeverLeftLoaded)
{
    EXPECT_EQ(loadError(KX_HOST_PROBE_NO_LIST), std::string(KX_HOST_PROBE_NO_LIST) + " has no .pipl section.");
    EXPECT_FALSE(isLoaded(KX_HOST_PROBE_NO_LIST));

    EXPECT_EQ(loadError(KX_HOST_PROBE_BAD_ENTRY),
              std::string(KX_HOST_PROBE_BAD_ENTRY) +
                  " does not export the entry point \"MissingEntry\" that its property list names.");
    EXPECT_FALSE(isLoaded(KX_HOST_PROBE_BAD_ENTRY));

    const kxtest::ScratchDirectory scratch;
    auto image = kxtest::fileBytes(KX_HOST_PROBE);
    // Half a real plug-in still begins with a valid ELF header, so the refusal has to come from
    // its contents running out.
    image.resize(image.size() / 2);
    const auto truncated = scratch.write("KXTruncated.aex", image);
    EXPECT_NE(loadError(truncated).find("is truncated"), std::string::npos) << loadError(truncated);
    EXPECT_FALSE(isLoaded(truncated.c_str()));
}

TEST(PluginLoadTest, FindsOnlyPluginFiles)
{
    const kxtest::ScratchDirectory scratch;
    // Created in reverse order, so the expected result also requires sorting by name.
    scratch.write("b.aex", std::string("x"));
    scratch.write("a.aex", std::string("x"));
    scratch.write("notes.txt", std::string("x"));
    // Has the right extension but is a directory, so it must be left out.
    std::filesystem::create_directory(scratch.path() / "folder.aex");
    const std::vector<std::filesystem::path> expected = {scratch.path() / "a.aex", scratch.path() / "b.aex"};
    EXPECT_EQ(kxhost::findPlugins(scratch.path()), expected);
    // A missing directory is an error, not an empty result.
    EXPECT_THROW(kxhost::findPlugins(scratch.path() / "missing"), PluginError);
}

// Every test gets a new host with a newly loaded probe, so parameter values and counters do not
// carry over.
class ProbeTest : public ::testing::Test {
protected:
    ProbeTest() : host(Plugin::load(KX_HOST_PROBE)) {}

    Host host;
};

TEST_F(ProbeTest, RunsTheCommandsOfALoadInOrderAndCopiesEveryDepth)
{
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    EXPECT_EQ(host.aboutText(), "Host Probe v1.0\rHost Probe");
    // The effect interface counts the input layer as a parameter too, hence 11 reported against 10
    // in the host's list.
    EXPECT_EQ(host.reportedParamCount(), 11);
    EXPECT_EQ(host.parameters().count(), 10);
    EXPECT_TRUE(host.glContext().isCurrent());

    for (const PixelDepth depth : {PixelDepth::Eight, PixelDepth::Sixteen, PixelDepth::Float}) {
        SCOPED_TRACE(kxhost::bitsPerChannel(depth));
        const World input = patterned(7, 5, depth);
        const kxhost::FrameResult frame = host.renderFrame(FrameRequest(input));
        EXPECT_EQ(frame.error(), PF_Err_NONE);
        EXPECT_TRUE(frame.rendered);
        EXPECT_EQ(frame.output.depth(), depth);
        expectSamePixels(input, frame.output);
        // The probe's rectangles must cover the whole 7 by 5 input.
        EXPECT_EQ(frame.preRenderOutput.result_rect.right, 7);
        EXPECT_EQ(frame.preRenderOutput.max_result_rect.bottom, 5);
        EXPECT_TRUE(host.glContext().isCurrent());
    }
    // Comes before the counts below, so that suites the effect gives back only at setdown count as
    // released.
    EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
    // One smart render for each of the three depths.
    EXPECT_EQ(host.commandsSent(PF_Cmd_SMART_RENDER), 3);
    EXPECT_EQ(host.unreleasedSuites(), 0);
    EXPECT_EQ(host.paramCheckouts(), host.paramCheckins());
    EXPECT_EQ(kxtest::joined(host.violations()), "");
}

TEST_F(ProbeTest, ServesTheValuesTheUserSet)
{
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    host.parameters().setFromText("Mode", "Fill");
    // The digits are alpha, red, green, blue, as the expected pixel below shows.
    host.parameters().setFromText("Fill Colour", "#80102030");
    const World input = patterned(3, 2, PixelDepth::Eight);
    const kxhost::FrameResult frame = host.renderFrame(FrameRequest(input));
    ASSERT_EQ(frame.error(), PF_Err_NONE);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            const PF_Pixel8& pixel = frame.output.pixel8(x, y);
            // Widened to int so that a failure prints numbers rather than characters.
            EXPECT_EQ((std::array<int, 4>{pixel.alpha, pixel.red, pixel.green, pixel.blue}),
                      (std::array<int, 4>{0x80, 0x10, 0x20, 0x30}));
        }
    }
    EXPECT_EQ(kxtest::joined(host.violations()), "");
}

TEST_F(ProbeTest, NoticesAPluginThatLeavesTheHostWithoutItsContext)
{
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    host.parameters().setFromText("Mode", "Lose Context");
    const World input = patterned(2, 2, PixelDepth::Eight);
    // The render itself succeeds; losing the context shows up only as a violation. The host must
    // also make its own context current again, which the last check verifies.
    EXPECT_EQ(host.renderFrame(FrameRequest(input)).error(), PF_Err_NONE);
    EXPECT_EQ(host.violations(),
              std::vector<std::string>{"smart render left another OpenGL context current instead of the host's"});
    EXPECT_TRUE(host.glContext().isCurrent());
}

TEST_F(ProbeTest, RendersFramesFromSeveralThreads)
{
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    std::vector<World> inputs;
    for (int i = 0; i < 12; ++i) {
        // Widths run from 4 to 15 and depths alternate, so a result stored under the wrong frame
        // fails on its size. The vector is filled before any request is made, because growing it
        // would move the worlds that requests were made from.
        inputs.push_back(patterned(4 + i, 3, i % 2 == 0 ? PixelDepth::Eight : PixelDepth::Float));
    }
    std::vector<FrameRequest> frames;
    for (const World& input : inputs) {
        frames.push_back(FrameRequest(input));
    }
    const auto results = host.renderFrames(frames, 4);
    ASSERT_EQ(results.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].error(), PF_Err_NONE);
        expectSamePixels(inputs[i], results[i].output);
    }
    EXPECT_TRUE(host.glContext().isCurrent());
    EXPECT_EQ(kxtest::joined(host.violations()), "");
}

TEST(ShellTestPluginTest, RunsThroughTheHost)
{
    if (!std::filesystem::exists(KX_SHELL_TEST_PLUGIN)) {
        GTEST_SKIP() << KX_SHELL_TEST_PLUGIN << " has not been built";
    }
    // The plug-in's render target lives until the process ends, by design; keeping the code
    // mapped lets the leak checker see it held by the plug-in's globals.
    void* resident = dlopen(KX_SHELL_TEST_PLUGIN, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    // Assertion text is evaluated only on failure, while dlerror still describes the failed
    // dlopen.
    ASSERT_NE(resident, nullptr) << dlerror();
    // Gives up this handle only; RTLD_NODELETE keeps the library mapped, so this test cannot check
    // unloading as the probe's test does.
    dlclose(resident);
    Host host(Plugin::load(KX_SHELL_TEST_PLUGIN));
    ASSERT_EQ(host.startUp(), PF_Err_NONE);
    EXPECT_FALSE(host.aboutText().empty());
    EXPECT_TRUE(host.glContext().isCurrent());
    const World input = patterned(8, 6, PixelDepth::Eight);
    const auto frame = host.renderFrame(FrameRequest(input));
    EXPECT_EQ(frame.error(), PF_Err_NONE);
    EXPECT_TRUE(host.glContext().isCurrent());
    EXPECT_EQ(host.globalSetdown(), PF_Err_NONE);
    // The context is checked after start-up, rendering and setdown, so a failure shows which phase
    // lost it.
    EXPECT_TRUE(host.glContext().isCurrent());
    EXPECT_EQ(host.unreleasedSuites(), 0);
    EXPECT_EQ(kxtest::joined(host.violations()), "");
}

} // namespace
