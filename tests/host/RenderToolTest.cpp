#include "host/ImageConversion.h"
#include "host/Tool.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using kxhost::PixelDepth;
using kxhost::PngImage;

struct ToolRun {
    int result;
    std::string out;
    std::string err;
};

ToolRun runTool(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "kxhost");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    const int result = kxhost::runTool(static_cast<int>(argv.size()), argv.data(), out, err);
    return {result, out.str(), err.str()};
}

PngImage gradient(int width, int height, bool sixteenBit)
{
    PngImage image(width, height, sixteenBit);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint16_t* p = image.pixel(x, y);
            const auto level = [&](int value) {
                const auto clamped = static_cast<uint16_t>(value % 65536);
                return sixteenBit ? clamped : PngImage::from8Bit(static_cast<uint8_t>(clamped >> 8));
            };
            p[0] = level(x * 65535 / (width - 1));
            p[1] = level(y * 65535 / (height - 1));
            p[2] = level((x * 7 + y * 13) * 997);
            p[3] = level(65535 - x * 4000);
        }
    }
    return image;
}

class RenderToolTest : public ::testing::Test {
protected:
    RenderToolTest()
    {
        input8 = (scratch.path() / "in8.png").string();
        input16 = (scratch.path() / "in16.png").string();
        gradient(9, 5, false).write(input8);
        gradient(9, 5, true).write(input16);
    }

    std::string output(const std::string& name) const { return (scratch.path() / name).string(); }

    kxtest::ScratchDirectory scratch;
    std::string input8;
    std::string input16;
};

TEST_F(RenderToolTest, CopiesTheInputAtEachDepth)
{
    struct Case {
        const char* depth;
        PixelDepth hostDepth;
        const std::string* input;
    };
    for (const Case& c : std::vector<Case>{{"8", PixelDepth::Eight, &input8},
                                           {"16", PixelDepth::Sixteen, &input16},
                                           {"32", PixelDepth::Float, &input16}}) {
        const std::string out = output(std::string("copy") + c.depth + ".png");
        const ToolRun run = runTool({"render", KX_HOST_PROBE, *c.input, out, "--depth", c.depth});
        ASSERT_EQ(run.result, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, "Wrote " + out + " (9 by 5, " + c.depth + "-bit, frame at 0/30 s).\n");
        // The probe copies the frame, so the file holds what the host made of the input.
        const PngImage expected = kxhost::imageFromWorld(kxhost::worldFromImage(PngImage::read(*c.input), c.hostDepth));
        const PngImage actual = PngImage::read(out);
        EXPECT_EQ(actual.sixteenBit, expected.sixteenBit) << c.depth;
        EXPECT_EQ(actual.samples, expected.samples) << c.depth;
    }
}

TEST_F(RenderToolTest, AppliesTheValuesGivenAndNumbersSeveralFrames)
{
    const std::string out = output("fill.png");
    const ToolRun run = runTool({"render", KX_HOST_PROBE, input8, out, "--set", "Mode=Fill", "--set",
                                 "Fill Colour=#8000FF00", "--set", "Group/Gain=0.5", "--layer",
                                 "Layer=" + input16, "--time", "1.5", "--fps", "24", "--frames", "3", "--threads", "2"});
    ASSERT_EQ(run.result, 0) << run.err;
    EXPECT_EQ(run.out, "Wrote " + output("fill_0000.png") + " (9 by 5, 8-bit, frame at 36/24 s).\n" +
                           "Wrote " + output("fill_0001.png") + " (9 by 5, 8-bit, frame at 37/24 s).\n" +
                           "Wrote " + output("fill_0002.png") + " (9 by 5, 8-bit, frame at 38/24 s).\n");
    for (const char* name : {"fill_0000.png", "fill_0001.png", "fill_0002.png"}) {
        const PngImage frame = PngImage::read(output(name));
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                const uint16_t* p = frame.pixel(x, y);
                ASSERT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}),
                          (std::array<int, 4>{0, 65535, 0, PngImage::from8Bit(0x80)}))
                    << name << " pixel " << x << ", " << y;
            }
        }
    }
}

TEST_F(RenderToolTest, WhatTheUserGetsWrongEndsWithOneMessage)
{
    const std::string out = output("out.png");
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--set", "Mode=9"}, "Parameter id 1 \"Mode\" takes one of its items (Copy|Fill|Lose Context)"},
        {{"--set", "Count=11"}, "takes a whole number from 0 to 10, not \"11\""},
        {{"--set", "Gain=1"}, "fits several parameters"},
        {{"--set", "Opacity=1"}, "The effect has no parameter named \"Opacity\"."},
        {{"--set", "Mode"}, "--set takes NAME=VALUE, not \"Mode\"."},
        {{"--layer", "Mode=" + input8}, "is a popup; it does not take a layer."},
        {{"--layer", "Layer=" + output("missing.png")}, "missing.png"},
        {{"--depth", "12"}, "--depth: 12 not in {8,16,32}"},
        {{"--fps", "0"}, "--fps"},
        {{"--frames", "0"}, "--frames"},
        {{"--threads", "100"}, "--threads"},
        {{"--time", "1e12"}, "lies outside the times the host can give."},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"render", KX_HOST_PROBE, input8, out};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = runTool(arguments);
        EXPECT_NE(run.result, 0) << c.message;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
    }

    const std::vector<std::vector<std::string>> files = {
        {"render", KX_HOST_PROBE, output("missing.png"), out},
        {"render", KX_HOST_PROBE, input8, output("no/such/dir/out.png")},
        {"render", KX_HOST_PROBE_NO_LIST, input8, out},
        {"render", KX_HOST_PROBE_EIGHT_BIT, input8, out, "--depth", "16"},
        {"render", KX_HOST_PROBE_EIGHT_BIT, input8, out, "--depth", "32"},
        {"render", KX_HOST_PROBE, input8},
    };
    const std::vector<std::string> messages = {
        "missing.png",
        "Cannot write",
        "has no .pipl section.",
        "KX Host Probe does not take 16-bit frames: its global set-up declares no deep colour support.",
        "KX Host Probe does not take 32-bit frames: its global set-up declares no float colour support.",
        "OUTPUT is required",
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ToolRun run = runTool(files[i]);
        EXPECT_NE(run.result, 0) << messages[i];
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(messages[i]), std::string::npos) << run.err;
    }
}

TEST_F(RenderToolTest, BreachesOfTheContractAreWarnedAbout)
{
    const ToolRun run = runTool({"render", KX_HOST_PROBE, input8, output("lost.png"), "--set", "Mode=Lose Context"});
    EXPECT_EQ(run.result, 0) << run.err;
    EXPECT_EQ(run.err, std::string("kxhost: warning: ") + KX_HOST_PROBE +
                           ": smart render left another OpenGL context current instead of the host's.\n");
    EXPECT_TRUE(std::filesystem::exists(output("lost.png")));
}

} // namespace
