// Two plug-ins in one process share one glbinding: its after-callback is global, while the
// callback mask belongs to each context. A plug-in without the GL error report therefore
// stays silent beside one that has it, and unloading the one that installed the callback
// must not leave glbinding holding code that is gone, nor leave another reporting plug-in
// silent.

#include "ShellTestSupport.h"

#include <glbinding/callbacks.h>

#include <unistd.h>

#include <filesystem>
#include <string>

using namespace shelltest;

namespace {

class PluginsSideBySideTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(hostGl.ok); }

  std::string render(const PluginLibrary& plugin, bool provokeError) {
    host.setParam(1, provokeError ? 1 : 0);
    PF_OutData out{};
    EXPECT_EQ(host.render(plugin, out), PF_Err_NONE);
    return out.return_msg;
  }
  PF_Err send(const PluginLibrary& plugin, PF_Cmd cmd) {
    PF_OutData out{};
    return host.send(plugin, cmd, out);
  }

  kxplatform::FaultGuard faults;
  HostGlContext hostGl;
  FakeHost host;
};

TEST_F(PluginsSideBySideTest, QuietPluginStaysQuietBesideOneThatReports) {
  PluginLibrary reporting(kTestPlugin);
  PluginLibrary quiet(kTestPluginVariant);
  ASSERT_TRUE(reporting.ready()) << reporting.error();
  ASSERT_TRUE(quiet.ready()) << quiet.error();

  ASSERT_EQ(send(reporting, PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  ASSERT_EQ(send(quiet, PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  ASSERT_TRUE(static_cast<bool>(glbinding::afterCallback()));

  for (int round = 0; round < 2; ++round) {
    StdoutCapture capture;
    EXPECT_EQ(render(quiet, true), "thread 0 frame " + std::to_string(round + 1) + " pending GL_INVALID_ENUM");
    EXPECT_EQ(render(reporting, true), "thread 0 frame " + std::to_string(round + 1) + " pending none");
    const std::string printed = capture.take();
    EXPECT_EQ(occurrences(printed, "error: GL_INVALID_ENUM\n"), 1) << printed;
  }

  EXPECT_EQ(send(reporting, PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);
  EXPECT_EQ(send(quiet, PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);
}

TEST_F(PluginsSideBySideTest, UnloadingTheReportingPluginTakesItsCallbackAlong) {
  PluginLibrary quiet(kTestPluginVariant);
  ASSERT_TRUE(quiet.ready()) << quiet.error();
  ASSERT_EQ(send(quiet, PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  {
    PluginLibrary reporting(kTestPlugin);
    ASSERT_TRUE(reporting.ready()) << reporting.error();
    ASSERT_EQ(send(reporting, PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    EXPECT_EQ(render(reporting, false), "thread 0 frame 1 pending none");
    ASSERT_TRUE(static_cast<bool>(glbinding::afterCallback()));
    EXPECT_EQ(send(reporting, PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);
  }
  ASSERT_FALSE(PluginLibrary::isLoaded(kTestPlugin)) << "the plug-in was not unloaded";
  // A callback left behind would run (and at exit be destroyed through) unmapped code.
  EXPECT_FALSE(static_cast<bool>(glbinding::afterCallback()));

  StdoutCapture capture;
  EXPECT_EQ(render(quiet, true), "thread 0 frame 1 pending GL_INVALID_ENUM");
  EXPECT_EQ(occurrences(capture.take(), "error: "), 0);
  EXPECT_EQ(send(quiet, PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);

  // Loaded again, the reporting plug-in starts from a fresh load and reports again.
  PluginLibrary again(kTestPlugin);
  ASSERT_TRUE(again.ready()) << again.error();
  ASSERT_EQ(send(again, PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  StdoutCapture againCapture;
  EXPECT_EQ(render(again, true), "thread 0 frame 1 pending none");
  EXPECT_EQ(occurrences(againCapture.take(), "error: GL_INVALID_ENUM\n"), 1);
  EXPECT_EQ(send(again, PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);
}

// Two reporting plug-ins: the one that installed the process-wide callback last is unloaded.
// The other, whose contexts still ask for the callback, reports again from its next frame
// instead of staying silent until it builds another context.
TEST_F(PluginsSideBySideTest, AReportingPluginReportsAgainAfterTheOtherIsUnloaded) {
  // A copy is a library of its own: dlopen of the same file would hand back the same one.
  const std::filesystem::path copy =
      std::filesystem::temp_directory_path() / ("KXTestPluginCopy_" + std::to_string(getpid()) + ".aex");
  std::filesystem::copy_file(kTestPlugin, copy, std::filesystem::copy_options::overwrite_existing);
  PluginLibrary first(kTestPlugin);
  ASSERT_TRUE(first.ready()) << first.error();
  ASSERT_EQ(send(first, PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
  EXPECT_EQ(render(first, false), "thread 0 frame 1 pending none");
  {
    PluginLibrary second(copy.c_str());
    ASSERT_TRUE(second.ready()) << second.error();
    ASSERT_EQ(send(second, PF_Cmd_GLOBAL_SETUP), PF_Err_NONE);
    EXPECT_EQ(render(second, false), "thread 0 frame 1 pending none");
    EXPECT_EQ(send(second, PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);
  }
  const bool copyLoaded = PluginLibrary::isLoaded(copy.c_str());
  std::filesystem::remove(copy);
  ASSERT_FALSE(copyLoaded) << "the copy was not unloaded";

  StdoutCapture capture;
  EXPECT_EQ(render(first, true), "thread 0 frame 2 pending none");
  EXPECT_EQ(occurrences(capture.take(), "error: GL_INVALID_ENUM\n"), 1);
  EXPECT_EQ(send(first, PF_Cmd_GLOBAL_SETDOWN), PF_Err_NONE);
  EXPECT_FALSE(static_cast<bool>(glbinding::afterCallback())) << "set-down takes the callback along";
}

}  // namespace
