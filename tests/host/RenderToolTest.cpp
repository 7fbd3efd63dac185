/*
 * Runs the render command from its arguments to the PNG files it writes, and checks the exit
 * result, both text outputs and the pixels. Most tests call the tool inside the test process
 * through runTool; runBinary starts the built program, for what only a real process can show, such
 * as whether standard error is a terminal. The plug-ins are probe variants that differ in declared
 * depth or fail in a set way. Results follow one scheme: 0 for success, also with a note or
 * warning, 1 for a user's mistake and 2 for a plug-in's error.
 */
#include "host/ImageConversion.h"
#include "host/Tool.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <set>
#include <sstream>

namespace {

using kxhost::PixelDepth;
using kxhost::PngImage;

struct ToolRun {
    int result;
    std::string out;
    std::string err;
};

// Calls the tool with string streams in place of the real outputs. The pointers in argv lead into
// `arguments`, so they are collected only after the program name has been put in front, which
// moves the strings.
ToolRun runTool(std::vector<std::string> arguments, bool errIsTerminal = false)
{
    arguments.insert(arguments.begin(), "kxhost");
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    std::ostringstream out;
    std::ostringstream err;
    const int result = kxhost::runTool(static_cast<int>(argv.size()), argv.data(), out, err, errIsTerminal);
    return {result, out.str(), err.str()};
}

// Runs the built tool with its standard error on a pseudo-terminal or on a pipe, its
// standard output on /dev/null; `err` is what reached standard error.
ToolRun runBinary(const std::vector<std::string>& arguments, bool onTerminal)
{
    std::vector<std::string> words{KXHOST_TOOL};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    // execv finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    int reader = -1;
    pid_t child = -1;
    if (onTerminal) {
        termios raw{};
        cfmakeraw(&raw);  // no output processing, so "\n" stays "\n"
        // forkpty makes the new terminal the child's standard input, output and error, so standard
        // error needs no dup2 on this path.
        child = forkpty(&reader, nullptr, &raw, nullptr);
    } else {
        int ends[2];
        if (pipe(ends) != 0) {
            return {-1, "", "no pipe"};
        }
        child = fork();
        if (child == 0) {
            dup2(ends[1], STDERR_FILENO);
        }
        // Both processes pass here. The parent has to drop its write end, or the read loop would
        // never see the end of the pipe; the child keeps its copy as standard error.
        close(ends[1]);
        reader = ends[0];
    }
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        // Without this the "Wrote" lines would mix with standard error on the pseudo-terminal.
        dup2(null, STDOUT_FILENO);
        execv(argv[0], argv.data());
        // Reached only if execv fails. _exit skips the exit handlers and unflushed streams that
        // the child copied from the test process.
        _exit(127);
    }
    if (child < 0) {
        return {-1, "", "no child"};
    }
    std::string text;
    char buffer[256];
    // A pipe ends with 0, a Linux pseudo-terminal with an error once the child has closed it; both
    // stop the loop. Reading comes before waitpid because a child facing a full pipe would block
    // and never exit.
    for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(reader);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and gives -1, which no test expects.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, "", text};
}

// Makes a test picture with different levels in red, green, blue and alpha, in that order. Width
// and height have to be at least 2, since the ramps divide by one less. At 9 by 5, red climbs from
// 0 to 65535 and alpha falls from 65535 to 65535 - 8 * 4000 = 33535.
PngImage gradient(int width, int height, bool sixteenBit)
{
    PngImage image(width, height, sixteenBit);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint16_t* p = image.pixel(x, y);
            const auto level = [&](int value) {
                // Wraps rather than clamps: blue at x 8, y 4 is (56 + 52) * 997 = 107676, which
                // becomes 42140.
                const auto clamped = static_cast<uint16_t>(value % 65536);
                // An 8-bit picture keeps only the top byte, here 42140 >> 8 = 164, before the
                // level is stored as a 16-bit sample.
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

// Provides two 9 by 5 inputs, one 8-bit and one 16-bit. googletest builds a new fixture for each
// test, so the constructor writes both anew.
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

TEST_F(RenderToolTest, RendersAtTheDeepestDepthThePluginDeclares)
{
    struct Case {
        const char* plugin;
        const char* depth;
        PixelDepth hostDepth;
        const std::string* input;
        std::string note;
    };
    const std::string eightBit = " colour support, so it renders 8-bit frames.\n";
    // `depth` is what the user asks for, `hostDepth` what the host settles on. Asking for too much
    // is no error: 32 falls to 16 with the deep-only probe and to 8 with the eight-bit one, and a
    // note says so.
    const std::vector<Case> cases = {
        {KX_HOST_PROBE, "8", PixelDepth::Eight, &input8, ""},
        {KX_HOST_PROBE, "8", PixelDepth::Eight, &input16, ""},
        {KX_HOST_PROBE, "16", PixelDepth::Sixteen, &input16, ""},
        {KX_HOST_PROBE, "32", PixelDepth::Float, &input16, ""},
        {KX_HOST_PROBE_EIGHT_BIT, "16", PixelDepth::Eight, &input16, "declares no deep" + eightBit},
        {KX_HOST_PROBE_EIGHT_BIT, "32", PixelDepth::Eight, &input16, "declares no deep or float" + eightBit},
        {KX_HOST_PROBE_DEEP_ONLY, "16", PixelDepth::Sixteen, &input16, ""},
        {KX_HOST_PROBE_DEEP_ONLY, "32", PixelDepth::Sixteen, &input16,
         "declares no float colour support, so it renders 16-bit frames.\n"},
    };
    for (const Case& c : cases) {
        const std::string label = std::string(c.plugin) + " --depth " + c.depth;
        const std::string out = output("copy.png");
        const ToolRun run = runTool({"render", c.plugin, *c.input, out, "--depth", c.depth});
        ASSERT_EQ(run.result, 0) << label << ": " << run.err;
        EXPECT_EQ(run.err, c.note.empty() ? "" : "kxhost: note: KX Host Probe " + c.note) << label;
        EXPECT_EQ(run.out, "Wrote " + out + " (9 by 5, " + std::to_string(kxhost::bitsPerChannel(c.hostDepth)) +
                               "-bit, frame at 0/30 s).\n")
            << label;
        // The probe copies the frame, so the file holds what the host made of the input:
        // 8-bit levels and an 8-bit file from an 8-bit world.
        const PngImage expected = kxhost::imageFromWorld(kxhost::worldFromImage(PngImage::read(*c.input), c.hostDepth));
        const PngImage actual = PngImage::read(out);
        EXPECT_EQ(actual.sixteenBit, c.hostDepth != PixelDepth::Eight) << label;
        EXPECT_EQ(actual.sixteenBit, expected.sixteenBit) << label;
        EXPECT_EQ(actual.samples, expected.samples) << label;
        // The cases share one output name; removing the file keeps a later case from reading an
        // earlier picture.
        std::filesystem::remove(out);
    }
}

TEST_F(RenderToolTest, AppliesTheValuesGivenAndNumbersSeveralFrames)
{
    // Two parameters are called Gain, so the group is named in front. The start is step 1.5 * 24 =
    // 36, which gives the times 36/24 to 38/24, while the numbers in the file names start at 0
    // whatever the time.
    const ToolRun run = runTool({"render", KX_HOST_PROBE, input8, output("fill_%04d.png"), "--set", "Mode=Fill",
                                 "--set", "Fill Colour=#8000FF00", "--set", "Group/Gain=0.5", "--layer",
                                 "Layer=" + input16, "--time", "1.5", "--fps", "24", "--frames", "3", "--threads", "2"});
    ASSERT_EQ(run.result, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "Wrote " + output("fill_0000.png") + " (9 by 5, 8-bit, frame at 36/24 s).\n" +
                           "Wrote " + output("fill_0001.png") + " (9 by 5, 8-bit, frame at 37/24 s).\n" +
                           "Wrote " + output("fill_0002.png") + " (9 by 5, 8-bit, frame at 38/24 s).\n");
    for (const char* name : {"fill_0000.png", "fill_0001.png", "fill_0002.png"}) {
        const PngImage frame = PngImage::read(output(name));
        for (int y = 0; y < frame.height; ++y) {
            for (int x = 0; x < frame.width; ++x) {
                const uint16_t* p = frame.pixel(x, y);
                // The colour is given as alpha, red, green, blue (80 00 FF 00) and read back with
                // alpha last. The extra brackets keep the macro from splitting its arguments at
                // the commas of the arrays.
                ASSERT_EQ((std::array<int, 4>{p[0], p[1], p[2], p[3]}),
                          (std::array<int, 4>{0, 65535, 0, PngImage::from8Bit(0x80)}))
                    << name << " pixel " << x << ", " << y;
            }
        }
    }
}

TEST_F(RenderToolTest, OutputIsAPatternForTheFrameIndex)
{
    struct Case {
        std::string pattern;
        int frames;
        std::set<std::string> files;
    };
    // A width is a minimum, so %1d still gives f10.png for the eleventh frame. Padding is by
    // spaces unless a zero comes first; in %004d the further zeros change nothing. In
    // "%%d%d%%.png" the first pair gives a plain percent sign before a letter d, and only the
    // middle %d takes the number. A single frame may do without a number.
    const std::vector<Case> cases = {
        {"f%d.png", 2, {"f0.png", "f1.png"}},
        {"f%1d.png", 11, {"f0.png", "f1.png", "f2.png", "f3.png", "f4.png", "f5.png", "f6.png", "f7.png", "f8.png",
                          "f9.png", "f10.png"}},
        {"f%3d.png", 2, {"f  0.png", "f  1.png"}},
        {"f%0d.png", 2, {"f0.png", "f1.png"}},
        {"f%004d.png", 1, {"f0000.png"}},
        {"100%%_%05d.png", 2, {"100%_00000.png", "100%_00001.png"}},
        {"%%d%d%%.png", 2, {"%d0%.png", "%d1%.png"}},
        {"one.png", 1, {"one.png"}},
        {"one_%02d.png", 1, {"one_00.png"}},
        {"n%dx/one.png", 1, {"n0x/one.png"}},
    };
    for (const Case& c : cases) {
        const kxtest::ScratchDirectory folder;
        // The pattern covers folder names too: n%dx becomes n0x, which is made beforehand. As a
        // folder it stays out of the collected set.
        std::filesystem::create_directory(folder.path() / "n0x");
        const ToolRun run = runTool({"render", KX_HOST_PROBE, input8, (folder.path() / c.pattern).string(), "--frames",
                                     std::to_string(c.frames), "--threads", "3"});
        ASSERT_EQ(run.result, 0) << c.pattern << ": " << run.err;
        std::set<std::string> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
            if (entry.is_regular_file()) {
                files.insert(entry.path().lexically_relative(folder.path()).string());
            }
        }
        EXPECT_EQ(files, c.files) << c.pattern;
        EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), c.frames) << run.out;
    }
}

TEST_F(RenderToolTest, WhatTheUserGetsWrongEndsWithOneMessage)
{
    const std::string out = output("out.png");
    // Most mistakes are caught before the plug-in is loaded: the tool is given a plug-in
    // file that does not exist, so any later check would name that instead.
    const std::string noPlugin = output("KXNone.aex");
    // Starts with the quote that closes the rejected piece, so a case adds only the piece itself.
    const std::string notFrame = "\", which is not a frame number (a frame number is %d, %4d or %04d; %% is a percent sign).";
    struct Case {
        std::vector<std::string> arguments;  // after PLUGIN
        std::string message;
        bool loadsPlugin = false;
    };
    // The cases marked true concern the plug-in's own parameters, so they need the real probe. A
    // pattern is checked even for one frame, as "%n.png" shows. The rejected piece runs up to its
    // conversion letter, which makes it "%.p" in "50%.png". The long row of nines is more than 32
    // bits can hold, and still has to count as too wide.
    const std::vector<Case> cases = {
        {{input8, out, "--set", "Mode=9"}, "Parameter id 1 \"Mode\" takes one of its items (Copy|Fill|Lose Context)", true},
        {{input8, out, "--set", "Count=11"}, "takes a whole number from 0 to 10, not \"11\"", true},
        {{input8, out, "--set", "Gain=1"}, "fits several parameters", true},
        {{input8, out, "--set", "Opacity=1"}, "The effect has no parameter named \"Opacity\".", true},
        {{input8, out, "--layer", "Mode=" + input8}, "is a popup; it does not take a layer.", true},
        {{input8, out, "--set", "Mode"}, "--set takes NAME=VALUE, not \"Mode\"."},
        {{input8, out, "--layer", input8}, "--layer takes NAME=VALUE"},
        {{input8, out, "--layer", "Layer=" + output("missing.png")}, "missing.png"},
        {{output("missing.png"), out}, "missing.png"},
        {{input8, output("no/such/dir/out.png")}, "Cannot write \"" + output("no/such/dir/out.png") + "\""},
        {{input8, out, "--depth", "12"}, "--depth: 12 not in {8,16,32}"},
        {{input8, out, "--fps", "0"}, "--fps"},
        {{input8, out, "--frames", "0"}, "--frames"},
        {{input8, out, "--threads", "100"}, "--threads"},
        {{input8, out, "--time", "1e12"}, "lies outside the times the host can give."},
        {{input8, out, "--frames", "2"}, "OUTPUT \"" + out + "\" holds no frame number, which --frames 2 needs"},
        {{input8, output("%%d.png"), "--frames", "2"}, "holds no frame number, which --frames 2 needs"},
        {{input8, output("%d_%d.png")}, "holds more than one frame number"},
        {{input8, output("%s.png"), "--frames", "2"}, "holds \"%s" + notFrame},
        {{input8, output("%n.png")}, "holds \"%n" + notFrame},
        {{input8, output("%-4d.png"), "--frames", "2"}, "holds \"%-4d" + notFrame},
        {{input8, output("%ld.png"), "--frames", "2"}, "holds \"%ld" + notFrame},
        {{input8, output("%4.2d.png"), "--frames", "2"}, "holds \"%4.2d" + notFrame},
        {{input8, output("50%.png")}, "holds \"%.p" + notFrame},
        {{input8, output("out%")}, "ends in a lone \"%\""},
        {{input8, output("%033d.png"), "--frames", "2"}, "pads the frame number to more than 32 characters"},
        {{input8, output("%99999999999999999999d.png")}, "pads the frame number to more than 32 characters"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments{"render", c.loadsPlugin ? KX_HOST_PROBE : noPlugin};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = runTool(arguments);
        EXPECT_EQ(run.result, 1) << c.message;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_EQ(run.err.rfind("kxhost: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << c.message;
    }

    // Full command lines, paired by index with `messages`. The first two have a good input and
    // output, so the error about the plug-in file is the one that surfaces.
    const std::vector<std::vector<std::string>> files = {
        {"render", noPlugin, input8, out},
        {"render", KX_HOST_PROBE_NO_LIST, input8, out},
        {"render", KX_HOST_PROBE, input8},
    };
    const std::vector<std::string> messages = {
        "KXNone.aex does not exist.",
        "has no .pipl section.",
        "OUTPUT is required",
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        const ToolRun run = runTool(files[i]);
        EXPECT_EQ(run.result, 1) << messages[i];
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(messages[i]), std::string::npos) << run.err;
    }
    // Looks at the folder after all the failed runs: besides the two inputs, not even an empty or
    // partial file may remain.
    std::set<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(scratch.path())) {
        left.insert(entry.path().filename().string());
    }
    EXPECT_EQ(left, (std::set<std::string>{"in8.png", "in16.png"})) << "no output is written";
}

TEST_F(RenderToolTest, APluginErrorIsReportedWithItsCodeAndResultTwo)
{
    // The failing probe fails frames from 1 s on: here the second and third of three.
    const std::string failure =
        std::string("kxhost: ") + KX_HOST_PROBE_FAILING + ": the plug-in's smart render of frame 1 failed with error 514.\n";
    struct Case {
        const char* threads;
        bool terminal;
        std::string err;
    };
    // At 10 frames a second, 0.9 s is step 9, so the frames lie at 0.9, 1.0 and 1.1 s. Frames 1
    // and 2 both fail, yet the message names frame 1 with several threads too, whichever fails
    // first. Progress still runs to 3/3 and closes its line before the error.
    const std::vector<Case> cases = {
        {"1", false, failure},
        {"3", false, failure},
        {"1", true, "\rframe 1/3\rframe 2/3\rframe 3/3\n" + failure},
        {"2", true, "\rframe 1/3\rframe 2/3\rframe 3/3\n" + failure},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool({"render", KX_HOST_PROBE_FAILING, input8, output("f%d.png"), "--time", "0.9", "--fps",
                                     "10", "--frames", "3", "--threads", c.threads},
                                    c.terminal);
        EXPECT_EQ(run.result, 2) << c.threads;
        EXPECT_EQ(run.err, c.err) << c.threads;
        EXPECT_EQ(run.out, "");
        // Frame 0 itself renders, so files may be written only once the whole sequence has
        // succeeded.
        EXPECT_FALSE(std::filesystem::exists(output("f0.png"))) << "a failed sequence writes no frame";
    }
}

TEST_F(RenderToolTest, AnOutOfMemoryErrorNamesTheFrameSize)
{
    // The message counts frames from the start of the sequence, so this one is frame 0 although
    // its time is 1 s.
    const ToolRun run = runTool({"render", KX_HOST_PROBE_OUT_OF_MEMORY, input16, output("o.png"), "--time", "1"});
    EXPECT_EQ(run.result, 2);
    EXPECT_EQ(run.err, std::string("kxhost: ") + KX_HOST_PROBE_OUT_OF_MEMORY +
                           ": the plug-in's smart render of frame 0 failed with error 4 (out of memory: it cannot hold "
                           "a frame of 9 by 5 pixels).\n");
    EXPECT_FALSE(std::filesystem::exists(output("o.png")));
}

TEST_F(RenderToolTest, ShowsProgressOnlyWhenStandardErrorIsATerminal)
{
    struct Case {
        const char* threads;
        const char* frames;
        bool terminal;
        std::string err;
    };
    // The number counts finished frames, not frame indexes, so three threads print the same text
    // as one. A carriage return puts each step over the last, and one newline closes the line.
    const std::vector<Case> cases = {
        {"1", "1", true, "\rframe 1/1\n"},
        {"1", "4", true, "\rframe 1/4\rframe 2/4\rframe 3/4\rframe 4/4\n"},
        {"3", "4", true, "\rframe 1/4\rframe 2/4\rframe 3/4\rframe 4/4\n"},
        {"3", "4", false, ""},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool({"render", KX_HOST_PROBE, input8, output("p%d.png"), "--frames", c.frames,
                                     "--threads", c.threads},
                                    c.terminal);
        EXPECT_EQ(run.result, 0) << run.err;
        EXPECT_EQ(run.err, c.err) << c.threads << " threads, " << c.frames << " frames";
    }

    // The built tool asks isatty(2) itself.
    const std::vector<std::string> arguments{"render", KX_HOST_PROBE, input8, output("b%d.png"), "--frames", "2", "--threads", "2"};
    const ToolRun terminal = runBinary(arguments, true);
    EXPECT_EQ(terminal.result, 0) << terminal.err;
    EXPECT_EQ(terminal.err, "\rframe 1/2\rframe 2/2\n");
    const ToolRun piped = runBinary(arguments, false);
    EXPECT_EQ(piped.result, 0) << piped.err;
    EXPECT_EQ(piped.err, "");
    // One frame at 2 s lies past the 1 s from which this probe fails; the 2 has to arrive as the
    // exit status of the process.
    const ToolRun failed = runBinary({"render", KX_HOST_PROBE_FAILING, input8, output("b.png"), "--time", "2"}, false);
    EXPECT_EQ(failed.result, 2) << failed.err;
}

TEST_F(RenderToolTest, BreachesOfTheContractAreWarnedAbout)
{
    // The breach costs only a warning: the result stays 0 and the picture is written.
    const ToolRun run = runTool({"render", KX_HOST_PROBE, input8, output("lost.png"), "--set", "Mode=Lose Context"});
    EXPECT_EQ(run.result, 0) << run.err;
    EXPECT_EQ(run.err, std::string("kxhost: warning: ") + KX_HOST_PROBE +
                           ": smart render left another OpenGL context current instead of the host's.\n");
    EXPECT_TRUE(std::filesystem::exists(output("lost.png")));
}

} // namespace
