/*
 * Checks the list and info commands, the messages for a user's mistakes, and the exit codes of the
 * built program. Most tests call the tool in the test process through runTool, which keeps its two
 * text outputs apart; runBinary goes through a shell and gets both as one text. Plug-in files are
 * either built probes or small ELF images made in a scratch folder around a generated property
 * list. The output is compared in full in several places, so a change to column widths, order or
 * wording has to be made here too.
 */
#include "host/Tool.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <sstream>

namespace {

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

// Runs the built tool as a user would; standard error goes to the captured text.
ToolRun runBinary(const std::string& arguments)
{
    // The shell splits this line at spaces, so `arguments` may hold several words, but a path with
    // a space would fall apart. Both outputs share the pipe, hence `err` stays empty in the
    // result.
    const std::string command = std::string(KXHOST_TOOL) + " " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string text;
    std::array<char, 256> buffer{};
    // fgets hands over at most 255 characters at a time, so a longer line arrives in pieces that
    // are joined here.
    while (pipe != nullptr && std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) {
        text += buffer.data();
    }
    // Without a pipe the status is -1, which WIFEXITED does not count as a normal exit on Linux,
    // so the result is -1, as for a tool ended by a signal.
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text, ""};
}

// Counts newlines, so a last line without one is left out.
std::size_t lineCount(const std::string& text) { return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST(ToolTest, ListsEachPluginFromItsPropertyList)
{
    const kxtest::ScratchDirectory scratch;
    std::filesystem::copy_file(KX_HOST_PROBE, scratch.path() / "KXHostProbe.aex");
    kxtest::EffectListValues other = kxtest::effectValues("KX Other Effect", "KX_Other_Effect");
    other.category = "Elsewhere";
    // Major 2, minor 1 and build 3, shown in the table as "2.1 (build 3)".
    other.version = (2u << 19) | (1u << 15) | 3u;
    const auto renamed = kxtest::effectList(other).vector();
    scratch.write("KXOther.aex", kxtest::elfImage({{".pipl", renamed}}));

    const ToolRun run = runTool({"list", scratch.path().string()});
    EXPECT_EQ(run.result, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // A column is as wide as its longest cell plus two spaces: "KX Other Effect" has 15
    // characters, so CATEGORY starts after 17.
    EXPECT_EQ(run.out,
              "NAME             CATEGORY   MATCH NAME       VERSION        FILE\n"
              "KX Host Probe    Orvane     KX_Host_Probe    1.0 (build 1)  KXHostProbe.aex\n"
              "KX Other Effect  Elsewhere  KX_Other_Effect  2.1 (build 3)  KXOther.aex\n");
}

TEST(ToolTest, ListReportsEachBadFileAndStillListsTheRest)
{
    const kxtest::ScratchDirectory scratch;
    std::filesystem::copy_file(KX_HOST_PROBE, scratch.path() / "KXHostProbe.aex");
    std::filesystem::copy_file(KX_HOST_PROBE_NO_LIST, scratch.path() / "KXNoList.aex");
    scratch.write("KXText.aex", std::string("not a library"));
    auto badCount = kxtest::effectList({}).vector();
    // Raises the low byte of the property count from 12 to 13, so the reader looks for a property
    // with index 12 that is not there.
    badCount[6] = 13;
    scratch.write("KXBadCount.aex", kxtest::elfImage({{".pipl", badCount}}));

    const ToolRun run = runTool({"list", scratch.path().string()});
    EXPECT_NE(run.result, 0);
    // The heading and the row of the one good plug-in.
    EXPECT_EQ(lineCount(run.out), 2u) << run.out;
    EXPECT_NE(run.out.find("KX Host Probe"), std::string::npos);
    const std::string dir = scratch.path().string();
    // The messages come in the order of the file names, not in that of the writes above, where
    // KXBadCount.aex was last.
    EXPECT_EQ(run.err, "kxhost: " + dir + "/KXBadCount.aex: property 12 of 13 starts past the end of the property list.\n"
                       "kxhost: " + dir + "/KXNoList.aex has no .pipl section.\n"
                       "kxhost: " + dir + "/KXText.aex is not an ELF file.\n");
}

TEST(ToolTest, InfoShowsTheListTheAboutTextAndTheParameters)
{
    const ToolRun run = runTool({"info", KX_HOST_PROBE});
    EXPECT_EQ(run.result, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The global set-up line repeats what the property list declares: my_version matches eVER,
    // out_flags eGLO and out_flags2 eGL2, so a change to the probe touches both places. The count
    // of 11 includes the input layer, while the table has only the ten rows after it. Gain appears
    // twice, as ids 3 and 8, and the second lies between the start and end of Group.
    EXPECT_EQ(run.out, std::string("Plug-in ") + KX_HOST_PROBE +
                           "\n"
                           "\n"
                           "Property list:\n"
                           "  kind  'eFKT'\n"
                           "  name  \"KX Host Probe\"\n"
                           "  catg  \"Orvane\"\n"
                           "  8664  \"EntryPointFunc\"\n"
                           "  ePVR  2.0\n"
                           "  eSVR  13.15\n"
                           "  eVER  0x00080001, version 1.0 (build 1)\n"
                           "  eINF  0x0000\n"
                           "  eGLO  0x02000000\n"
                           "  eGL2  0x00001400\n"
                           "  aeFL  0x00000008\n"
                           "  eMNA  \"KX_Host_Probe\"\n"
                           "\n"
                           "About:\n"
                           "  Host Probe v1.0\n"
                           "  Host Probe\n"
                           "\n"
                           "Global set-up: my_version 0x80001, out_flags 0x2000000, out_flags2 0x1400\n"
                           "\n"
                           "Parameters (11, the input layer included):\n"
                           "  ID  NAME         KIND          RANGE                              DEFAULT\n"
                           "  1   Mode         popup         3 choices: Copy|Fill|Lose Context  1 (Copy)\n"
                           "  2   Fill Colour  colour        ARGB 0 to 255                      #FFFF0000\n"
                           "  3   Gain         float slider  0 to 200                           100\n"
                           "  4   Count        slider        0 to 10                            3\n"
                           "  5   Angle        angle         degrees                            45 degrees\n"
                           "  6   Centre       point         pixels, within the layer           50%, 25%\n"
                           "  7   Group        group start   -                                  -\n"
                           "  8   Gain         float slider  -1 to 1                            0\n"
                           "  9   -            group end     -                                  -\n"
                           "  10  Layer        layer         a layer or none                    none\n");
}

TEST(ToolTest, UserErrorsEndWithOneMessageAndAFailure)
{
    const kxtest::ScratchDirectory scratch;
    const auto text = scratch.write("notes.aex", std::string("hello"));
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // The first five reach a file or folder that is wrong; the last three fail on the command line
    // itself, where the empty list leaves just the program name.
    const std::vector<Case> cases = {
        {{"info", (scratch.path() / "missing.aex").string()}, "does not exist."},
        {{"info", text.string()}, "is not an ELF file."},
        {{"info", KX_HOST_PROBE_NO_LIST}, "has no .pipl section."},
        {{"info", KX_HOST_PROBE_BAD_ENTRY}, "does not export the entry point \"MissingEntry\""},
        {{"list", (scratch.path() / "missing").string()}, "is not a directory."},
        {{"list"}, "DIR is required"},
        {{}, "A subcommand is required"},
        {{"render-everything"}, "render-everything"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.arguments);
        EXPECT_NE(run.result, 0) << c.message;
        EXPECT_EQ(lineCount(run.err), 1u) << run.err;
        EXPECT_EQ(run.err.rfind("kxhost: ", 0), 0u) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    // The folder exists and can be read, but its one .aex file is bad, and that alone makes the
    // command fail. The path is given here with a slash at its end.
    EXPECT_EQ(runTool({"list", scratch.path().string() + "/"}).result, 1) << "notes.aex is no plug-in";
}

TEST(ToolTest, TheBuiltToolExitsCleanly)
{
    // The text is found in `out` although it was written to standard error, since runBinary joins
    // the two.
    const ToolRun missing = runBinary("info /nonexistent/KXNone.aex");
    EXPECT_EQ(missing.result, 1);
    EXPECT_EQ(missing.out, "kxhost: /nonexistent/KXNone.aex does not exist.\n");

    // A status of 0 also shows that the process got through its shutdown after working with the
    // plug-in; a crash there would give another result.
    const ToolRun info = runBinary(std::string("info ") + KX_HOST_PROBE);
    EXPECT_EQ(info.result, 0) << info.out;
    EXPECT_NE(info.out.find("Parameters (11, the input layer included):"), std::string::npos) << info.out;

    const ToolRun help = runBinary("--help");
    EXPECT_EQ(help.result, 0);
    EXPECT_NE(help.out.find("list"), std::string::npos);
}

} // namespace
