/*
 * Runs a script through the host's utility suite and copies the result text out of host memory
 * into a std::string. The suites are acquired before the handle holder is built, so leaving the
 * function frees the handles while the memory suite is still held, and only then releases the
 * suites.
 */
#include "runtime/util/HostScript.h"

#include "runtime/shell/ScopedSuite.h"

namespace {

constexpr int32_t kUtilitySuiteVersion = 11;
constexpr int32_t kMemorySuiteVersion = 1;

// The two handles a script call fills in; freed result first, then error, on every exit.
class ScriptHandles {
public:
    explicit ScriptHandles(const AEGP_MemorySuite1& memory) : memory_(memory) {}
    ~ScriptHandles()
    {
        if (result != nullptr) {
            memory_.AEGP_FreeMemHandle(result);
        }
        if (error != nullptr) {
            memory_.AEGP_FreeMemHandle(error);
        }
    }
    ScriptHandles(const ScriptHandles&) = delete;
    ScriptHandles& operator=(const ScriptHandles&) = delete;

    AEGP_MemHandle result = nullptr;
    AEGP_MemHandle error = nullptr;

private:
    const AEGP_MemorySuite1& memory_;
};

} // namespace

std::string runHostScript(const SPBasicSuite* basicSuite, const char* script)
{
    const ScopedSuite<AEGP_UtilitySuite11> utility(basicSuite, kAEGPUtilitySuite, kUtilitySuiteVersion);
    const ScopedSuite<AEGP_MemorySuite1> memory(basicSuite, kAEGPMemorySuite, kMemorySuiteVersion);

    ScriptHandles handles(memory.get());
    utility->AEGP_ExecuteScript(0, script, false, &handles.result, &handles.error);

    void* resultText = nullptr;
    void* errorText = nullptr;
    if (handles.result != nullptr) {
        memory->AEGP_LockMemHandle(handles.result, &resultText);
    }
    if (handles.error != nullptr) {
        memory->AEGP_LockMemHandle(handles.error, &errorText);
    }
    // The string is copied before the destructors free the handle it is read from. Without a
    // result handle, resultText stays null and the empty text is returned.
    return resultText != nullptr ? std::string(static_cast<const char*>(resultText)) : std::string();
}
