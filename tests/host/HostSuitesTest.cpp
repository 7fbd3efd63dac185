/*
 * Tests the suites the host offers an effect: acquiring them by name and version, handles, memory,
 * scripts, registration and text printing. Calls reach the host in two ways: from a scripted
 * effect during a command such as about(), or straight from the test through a ServiceScope, which
 * lends it the basic suite. The host counts acquisitions and live blocks and words each violation
 * after the caller, either the command's name or "a service scope". A ScopedSuite is declared
 * after the scope it draws from, so it is released before that scope ends.
 */
#include "host/Host.h"
#include "runtime/shell/ScopedSuite.h"
#include "tests/host/HostTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace {

using kxhost::Host;
using kxtest::ScriptedHostTest;

// Name and version together identify a suite, so one name can appear with several versions.
struct SuiteName {
    const char* name;
    int32_t version;
};

// The utility suite is served as versions 13 and 11 but not 12, a gap the test below uses to show
// that a near version is not substituted.
const std::vector<SuiteName> kServedSuites = {
    {kPFANSISuite, 1},      {kPFHandleSuite, 2},        {kPFIterateFloatSuite, 1}, {kPFWorldSuite, 2},
    {kAEGPUtilitySuite, 13}, {kAEGPUtilitySuite, 11},   {kAEGPMemorySuite, 1},     {kAEGPPFInterfaceSuite, 1},
    {kAEGPLayerSuite, 11},   {kAEGPItemSuite, 10},
};

TEST_F(ScriptedHostTest, ServesEverySuiteByNameAndVersionAndCountsThePairs)
{
    {
        // The block closes the scope before the counts are read, so the totals and violations
        // cover its whole life.
        Host::ServiceScope scope(host);
        SPBasicSuite* basic = scope.basicSuite();
        for (const SuiteName& suite : kServedSuites) {
            const void* table = nullptr;
            EXPECT_EQ(basic->AcquireSuite(suite.name, suite.version, &table), 0) << suite.name << suite.version;
            EXPECT_NE(table, nullptr);
            EXPECT_EQ(basic->ReleaseSuite(suite.name, suite.version), 0);
        }
        // Two known names with a version that is not served, and one name that is not served.
        for (const SuiteName& missing : std::vector<SuiteName>{{kPFANSISuite, 2}, {kAEGPUtilitySuite, 12},
                                                                {"PF Fill Matte Suite", 2}}) {
            // The pointer starts out non-null so that the check for null proves the host cleared
            // it on refusal.
            const void* table = &missing;
            EXPECT_NE(basic->AcquireSuite(missing.name, missing.version, &table), 0) << missing.name;
            EXPECT_EQ(table, nullptr);
        }
        // Acquisitions nest: two of the same suite need two releases.
        const void* table = nullptr;
        basic->AcquireSuite(kPFHandleSuite, 2, &table);
        basic->AcquireSuite(kPFHandleSuite, 2, &table);
        basic->ReleaseSuite(kPFHandleSuite, 2);
        basic->ReleaseSuite(kPFHandleSuite, 2);
    }
    // One pair from the loop plus the two nested ones make 3.
    EXPECT_EQ(host.suiteCount(kPFHandleSuite, 2).acquired, 3);
    EXPECT_EQ(host.suiteCount(kPFHandleSuite, 2).released, 3);
    EXPECT_EQ(host.suiteCount(kAEGPUtilitySuite, 13).acquired, 1);
    // A refused request leaves the acquisition count alone, so the caller owes no release for it.
    EXPECT_EQ(host.suiteCount(kAEGPUtilitySuite, 12).acquired, 0);
    EXPECT_EQ(host.unreleasedSuites(), 0);
    EXPECT_EQ(kxtest::joined(host.violations()), "");
}

TEST_F(ScriptedHostTest, ASuiteLeftUnreleasedOrReleasedTwiceIsAViolation)
{
    script([](PF_Cmd command, PF_InData* in, PF_OutData*, PF_ParamDef**, void*) -> PF_Err {
        const void* table = nullptr;
        // Every command acquires the suite once; about() leaves it at that, while set-down
        // releases it twice.
        in->pica_basicP->AcquireSuite(kPFWorldSuite, 2, &table);
        if (command == PF_Cmd_GLOBAL_SETDOWN) {
            in->pica_basicP->ReleaseSuite(kPFWorldSuite, 2);
            in->pica_basicP->ReleaseSuite(kPFWorldSuite, 2);
        }
        return PF_Err_NONE;
    });
    host.about();
    host.globalSetdown();
    // Releases are matched within each command. The second release in set-down is a violation even
    // though the acquisition from about() is still open.
    EXPECT_EQ(host.violations(), (std::vector<std::string>{
                                     "about did not release \"PF World Suite\" version 2",
                                     "global set-down released \"PF World Suite\" version 2 without having acquired it",
                                 }));
    // The rejected release does not make up for the one about() missed, so one acquisition stays
    // outstanding.
    EXPECT_EQ(host.unreleasedSuites(), 1);
}

// The first suite is acquired and the second refused, so its constructor throws. Unwinding then
// destroys the first wrapper, which has to give its suite back.
TEST_F(ScriptedHostTest, ARefusedSuiteFailsItsScopedAcquisition)
{
    host.faults().refuseSuite(kAEGPLayerSuite, 11);
    std::vector<PF_Err> thrown;
    script([&](PF_Cmd, PF_InData* in, PF_OutData*, PF_ParamDef**, void*) -> PF_Err {
        try {
            const ScopedSuite<AEGP_PFInterfaceSuite1> pf(in->pica_basicP, kAEGPPFInterfaceSuite, 1);
            const ScopedSuite<AEGP_LayerSuite11> layer(in->pica_basicP, kAEGPLayerSuite, 11);
        } catch (PF_Err error) {
            thrown.push_back(error);
        }
        return PF_Err_NONE;
    });
    host.about();
    EXPECT_EQ(thrown, std::vector<PF_Err>{PF_Err_MISSING_SUITE});
    EXPECT_EQ(host.suiteCount(kAEGPPFInterfaceSuite, 1).released, 1);
    EXPECT_EQ(host.suiteCount(kAEGPLayerSuite, 11).acquired, 0);
    // Being refused a suite is not a violation by the effect.
    EXPECT_EQ(kxtest::joined(host.violations()), "");
}

TEST_F(ScriptedHostTest, HandlesAreCountedAndAFaultFailsTheChosenAllocation)
{
    Host::ServiceScope scope(host);
    const ScopedSuite<PF_HandleSuite2> handles(scope.basicSuite(), kPFHandleSuite, 2);
    PF_Handle first = handles->host_new_handle(100);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(handles->host_get_handle_size(first), 100u);
    auto* bytes = static_cast<uint8_t*>(handles->host_lock_handle(first));
    // A PF_Handle points to a pointer to the block, so locking has to give the same address as
    // dereferencing it.
    ASSERT_EQ(bytes, *first);
    EXPECT_EQ(std::count(bytes, bytes + 100, 0), 100) << "blocks start zeroed";
    std::memset(bytes, 0xAB, 100);
    handles->host_unlock_handle(first);

    // The callbacks in the effect's input data reach the same allocator as the suite, so both
    // handles share one live count. A size of zero still yields a handle that has to be disposed
    // of.
    PF_Handle second = scope.inData()->utils->host_new_handle(0);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(host.liveHandles(), 2);

    // One allocation passes, the next one fails, and after that the fault is used up: the three
    // requests give a handle, null and a handle.
    host.faults().failHandleAllocation(1, 1);
    PF_Handle allowed = handles->host_new_handle(8);
    EXPECT_NE(allowed, nullptr);
    EXPECT_EQ(handles->host_new_handle(8), nullptr);
    PF_Handle later = handles->host_new_handle(8);
    EXPECT_NE(later, nullptr);
    // The operand is widened to 64 bits because shifting a 32-bit int by 40 is undefined. The
    // request is for 1 TiB, and the answer has to be null and not an exception.
    EXPECT_EQ(handles->host_new_handle(uint64_t{1} << 40), nullptr) << "what cannot be had is refused";

    for (PF_Handle handle : {first, second, allowed, later}) {
        // Handles made through the suite are disposed of through the callbacks, which shows the
        // two are interchangeable.
        scope.inData()->utils->host_dispose_handle(handle);
    }
    EXPECT_EQ(host.liveHandles(), 0);
    // Four handles were given out: first, second, allowed and later. The two refused requests are
    // not counted.
    EXPECT_EQ(host.handlesAllocated(), 4);
    EXPECT_EQ(kxtest::joined(host.violations()), "");

    // Deliberately uses a handle already disposed of. The host checks it against the live ones, so
    // the misuse is reported. This comes after the check for no violations because it adds two.
    handles->host_dispose_handle(first);
    EXPECT_EQ(handles->host_lock_handle(first), nullptr);
    EXPECT_EQ(host.violations(), (std::vector<std::string>{
                                     "a service scope disposed of a PF handle that is not live (freed twice?)",
                                     "a service scope locked a PF handle that is not live",
                                 }));
}

TEST_F(ScriptedHostTest, MemoryHandlesAreCountedAndADoubleFreeIsCaught)
{
    Host::ServiceScope scope(host);
    const ScopedSuite<AEGP_MemorySuite1> memory(scope.basicSuite(), kAEGPMemorySuite, 1);
    AEGP_MemHandle handle = nullptr;
    ASSERT_EQ(memory->AEGP_NewMemHandle(0, "test", 16, 0, &handle), PF_Err_NONE);
    void* bytes = nullptr;
    EXPECT_EQ(memory->AEGP_LockMemHandle(handle, &bytes), PF_Err_NONE);
    EXPECT_NE(bytes, nullptr);
    uint64_t size = 0;
    EXPECT_EQ(memory->AEGP_GetMemHandleSize(handle, &size), PF_Err_NONE);
    EXPECT_EQ(size, 16u);
    EXPECT_EQ(memory->AEGP_UnlockMemHandle(handle), PF_Err_NONE);
    EXPECT_EQ(host.liveMemHandles(), 1);

    // Without arguments the fault strikes the very next allocation.
    host.faults().failMemHandleAllocation();
    // Starts as an arbitrary non-null pointer, so finding null afterwards proves the host cleared
    // it on failure.
    AEGP_MemHandle refused = reinterpret_cast<AEGP_MemHandle>(&size);
    EXPECT_EQ(memory->AEGP_NewMemHandle(0, "test", 16, 0, &refused), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(refused, nullptr);

    EXPECT_EQ(memory->AEGP_FreeMemHandle(handle), PF_Err_NONE);
    EXPECT_EQ(host.liveMemHandles(), 0);
    // The second free returns an error as well as recording a violation, so an effect that checks
    // results learns of it too.
    EXPECT_NE(memory->AEGP_FreeMemHandle(handle), PF_Err_NONE);
    EXPECT_EQ(host.violations(), std::vector<std::string>{
                                     "a service scope freed an AEGP memory handle that is not live (freed twice?)"});
}

// Returns a copy of the text, so the caller may free the handle straight afterwards. The handle
// has to be live and hold terminated text.
std::string handleText(const AEGP_MemorySuite1& memory, AEGP_MemHandle handle)
{
    void* text = nullptr;
    memory.AEGP_LockMemHandle(handle, &text);
    return static_cast<const char*>(text);
}

TEST_F(ScriptedHostTest, ScriptsGoToTheInstalledHandlerAndComeBackInMemoryHandles)
{
    std::vector<std::string> scripts;
    // The two flags say which output handles should be non-null for the reply.
    struct Case {
        kxhost::ScriptReply reply;
        bool result;
        bool error;
    };
    // A text that is present comes back in a handle and a missing one leaves its pointer null,
    // whatever the status. The third row, for example, has status 7, no result and an error text.
    const std::vector<Case> cases = {
        {{"42", std::nullopt, 0}, true, false},
        {{"", "", 0}, true, true},
        {{std::nullopt, "SyntaxError", 7}, false, true},
        {{std::nullopt, std::nullopt, 0}, false, false},
    };
    Host::ServiceScope scope(host);
    const ScopedSuite<AEGP_UtilitySuite11> utility(scope.basicSuite(), kAEGPUtilitySuite, 11);
    const ScopedSuite<AEGP_MemorySuite1> memory(scope.basicSuite(), kAEGPMemorySuite, 1);
    for (const Case& c : cases) {
        // The handler is replaced on each pass because it answers with the current row.
        host.setScriptHandler([&](const std::string& script) {
            scripts.push_back(script);
            return c.reply;
        });
        AEGP_MemHandle result = nullptr;
        AEGP_MemHandle error = nullptr;
        // The handler's status is returned unchanged, so a non-zero status can arrive together
        // with a usable error text.
        EXPECT_EQ(utility->AEGP_ExecuteScript(0, "app.version", false, &result, &error), c.reply.status);
        ASSERT_EQ(result != nullptr, c.result);
        ASSERT_EQ(error != nullptr, c.error);
        if (result != nullptr) {
            EXPECT_EQ(handleText(memory.get(), result), *c.reply.result);
            // The caller owns the returned handles. Freeing them here is what brings the live
            // count to zero after the loop.
            memory->AEGP_FreeMemHandle(result);
        }
        if (error != nullptr) {
            EXPECT_EQ(handleText(memory.get(), error), *c.reply.error);
            memory->AEGP_FreeMemHandle(error);
        }
    }
    // Four entries for four rows show that each call ran the handler once and passed the script
    // text through unaltered.
    EXPECT_EQ(scripts, std::vector<std::string>(4, "app.version"));
    EXPECT_EQ(host.liveMemHandles(), 0);

    // With no handler the stand-in has no script language to run it in.
    host.setScriptHandler(nullptr);
    AEGP_MemHandle result = nullptr;
    AEGP_MemHandle error = nullptr;
    EXPECT_NE(utility->AEGP_ExecuteScript(0, "1 + 1", false, &result, &error), 0);
    EXPECT_EQ(result, nullptr);
    // The explanation comes in a handle like any other error text, so the caller has to free it as
    // well.
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(handleText(memory.get(), error), "The stand-in host runs no scripts.");
    memory->AEGP_FreeMemHandle(error);

    // A reply whose texts cannot be stored leaves nothing behind.
    host.setScriptHandler([](const std::string&) { return kxhost::ScriptReply{"result", "error", 0}; });
    // The first text gets its handle and the second does not. The host has to free the first
    // again, which the live count of 0 confirms.
    host.faults().failMemHandleAllocation(1, 1);
    EXPECT_EQ(utility->AEGP_ExecuteScript(0, "x", false, &result, &error), PF_Err_OUT_OF_MEMORY);
    EXPECT_EQ(result, nullptr);
    // This pointer still held the freed handle from the call before, so null shows that the host
    // overwrote it on failure.
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(host.liveMemHandles(), 0);
    EXPECT_EQ(kxtest::joined(host.violations()), "");
}

TEST_F(ScriptedHostTest, RegistersPluginsWithDistinctIds)
{
    Host::ServiceScope scope(host);
    // Both ids start at zero, so the comparison below also fails if neither registration writes
    // one.
    AEGP_PluginID first = 0;
    AEGP_PluginID second = 0;
    {
        const ScopedSuite<AEGP_UtilitySuite13> utility(scope.basicSuite(), kAEGPUtilitySuite, 13);
        EXPECT_EQ(utility->AEGP_RegisterWithAEGP(nullptr, "Super Glitch", &first), PF_Err_NONE);
    }
    {
        // Registers through the older version of the suite: both versions have to share one id
        // sequence and one list, kept in order of registration.
        const ScopedSuite<AEGP_UtilitySuite11> utility(scope.basicSuite(), kAEGPUtilitySuite, 11);
        EXPECT_EQ(utility->AEGP_RegisterWithAEGP(nullptr, "Other", &second), PF_Err_NONE);
    }
    EXPECT_NE(first, second);
    EXPECT_EQ(host.registrations(), (std::vector<std::string>{"Super Glitch", "Other"}));
}

TEST_F(ScriptedHostTest, AnEntryTheStandInDoesNotServeIsReported)
{
    {
        Host::ServiceScope scope(host);
        const ScopedSuite<AEGP_LayerSuite11> layers(scope.basicSuite(), kAEGPLayerSuite, 11);
        // Slots without an implementation still hold a callable function, so a stray call ends up
        // as a violation and not as a jump through a null pointer.
        layers->unused[5]();
    }
    EXPECT_EQ(host.violations(),
              std::vector<std::string>{"a service scope called a suite entry the stand-in host does not serve"});
}

TEST_F(ScriptedHostTest, AnsiPrintingStaysWithinTheReturnMessage)
{
    Host::ServiceScope scope(host);
    const ScopedSuite<PF_ANSISuite1> ansi(scope.basicSuite(), kPFANSISuite, 1);
    PF_OutData out{};
    // A carriage return separates lines in the message and has to come through the formatting
    // unchanged.
    ansi->sprintf(out.return_msg, "%s v%d.%d\r%s", "KX Gamma", 1, 0, "KX Gamma");
    EXPECT_STREQ(out.return_msg, "KX Gamma v1.0\rKX Gamma");

    const std::string longText(400, 'x');
    ansi->sprintf(out.return_msg, "%s", longText.c_str());
    // The 400 characters are cut to 255, which with the terminator makes 256 bytes, so long text
    // cannot run past the message field.
    EXPECT_EQ(std::strlen(out.return_msg), 255u);

    char name[32] = {};
    // As in the C library, the copy returns its destination, so effects can use the call inside an
    // expression.
    EXPECT_EQ(scope.inData()->utils->ansi.strcpy(name, "Blur Scale"), name);
    EXPECT_STREQ(name, "Blur Scale");
}

} // namespace
