#include "runtime/util/HostScript.h"

#include "host/Host.h"
#include "host/Plugin.h"
#include "runtime/shell/HostInterface.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using kxhost::Host;
using kxhost::ScriptReply;

// runHostScript needs no command of a plug-in: an entry that does nothing stands in for one,
// and the calls are made through a service scope of the host.
PF_Err idleEntry(PF_Cmd, PF_InData*, PF_OutData*, PF_ParamDef*[], PF_LayerDef*, void*)
{
    return PF_Err_NONE;
}

class HostScriptTest : public ::testing::Test {
protected:
    Host host{kxhost::Plugin::fromEntry(kxhost::PropertyList{}, idleEntry, "script caller")};
    std::vector<std::string> scriptsRun;

    void answerWith(const ScriptReply& reply)
    {
        host.setScriptHandler([this, reply](const std::string& script) {
            scriptsRun.push_back(script);
            return reply;
        });
    }

    void expectSuitesReleased()
    {
        for (const auto& [name, version] : {std::pair{kAEGPUtilitySuite, 11}, std::pair{kAEGPMemorySuite, 1}}) {
            const kxhost::SuiteCount count = host.suiteCount(name, version);
            EXPECT_EQ(count.acquired, count.released) << name << " " << version;
        }
        EXPECT_EQ(host.unreleasedSuites(), 0);
    }
};

TEST_F(HostScriptTest, ReturnsTheResultTextAndFreesEveryHandleOnce)
{
    struct Case {
        std::string name;
        ScriptReply reply;
        std::string expected;
        long handles;  // handles the host hands back
    };
    const std::string longText(5000, 'x');
    const std::vector<Case> cases = {
        {"result and error", {"42", "a warning", 0}, "42", 2},
        {"result only", {"line one\nline two", std::nullopt, 0}, "line one\nline two", 1},
        {"long result", {longText, std::nullopt, 0}, longText, 1},
        {"empty result", {"", std::nullopt, 0}, "", 1},
        {"empty result and empty error", {"", "", 0}, "", 2},
        // A failed script: the host's status is not looked at and its error text is dropped.
        {"error only", {std::nullopt, "ReferenceError: app is not defined", 7}, "", 1},
        {"no handles at all", {std::nullopt, std::nullopt, 7}, "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answerWith(c.reply);
        scriptsRun.clear();
        const long allocatedBefore = host.memHandlesAllocated();
        std::string result;
        {
            Host::ServiceScope scope(host);
            result = runHostScript(scope.basicSuite(), "app.project.numItems");
        }
        EXPECT_EQ(result, c.expected);
        EXPECT_EQ(scriptsRun, std::vector<std::string>{"app.project.numItems"});
        EXPECT_EQ(host.memHandlesAllocated() - allocatedBefore, c.handles);
        EXPECT_EQ(host.liveMemHandles(), 0) << "a handle was not freed";
        expectSuitesReleased();
    }
    // A second free of a handle, or one of an unknown handle, is recorded here.
    EXPECT_EQ(host.violations(), std::vector<std::string>{});
}

TEST_F(HostScriptTest, HostWithoutScriptsGivesTheEmptyText)
{
    // The stand-in's own answer when no handler is set: an error text and no result.
    std::string result = "unchanged";
    {
        Host::ServiceScope scope(host);
        result = runHostScript(scope.basicSuite(), "1 + 1");
    }
    EXPECT_EQ(result, "");
    EXPECT_EQ(host.liveMemHandles(), 0);
    EXPECT_EQ(host.violations(), std::vector<std::string>{});
}

TEST_F(HostScriptTest, MissingSuiteThrows13AndReleasesWhatWasAcquired)
{
    struct Case {
        const char* name;
        int32_t version;
    };
    for (const Case& missing : {Case{kAEGPUtilitySuite, 11}, Case{kAEGPMemorySuite, 1}}) {
        SCOPED_TRACE(std::string(missing.name) + " " + std::to_string(missing.version));
        host.faults().clear();
        host.faults().refuseSuite(missing.name, missing.version);
        answerWith({"never returned", std::nullopt, 0});
        scriptsRun.clear();
        {
            Host::ServiceScope scope(host);
            try {
                runHostScript(scope.basicSuite(), "1 + 1");
                ADD_FAILURE() << "no error for a missing suite";
            } catch (const PF_Err error) {
                EXPECT_EQ(error, PF_Err_MISSING_SUITE);
            }
        }
        EXPECT_TRUE(scriptsRun.empty());
        expectSuitesReleased();
    }
    EXPECT_EQ(host.memHandlesAllocated(), 0);
    EXPECT_EQ(host.violations(), std::vector<std::string>{});
}

} // namespace
