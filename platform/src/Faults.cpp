/*
 * Counts calls by function name and makes chosen ones fail on demand, for the whole process.
 * Faults are armed through the public functions, and API functions consult them through
 * injectedFailure, which also sets the thread's last-error code. Counters, faults and hidden names
 * sit in one registry behind a mutex, while the last-error code is kept per thread.
 */
#include "CallGate.h"

#include <kxplatform/Faults.h>

#include <map>
#include <mutex>
#include <set>
#include <string>

namespace kxplatform {
namespace {

struct Fault {
    // Calls still to be let through before the fault starts to fire; enter counts it down.
    int skip = 0;
    int count = 0;  // < 0: unlimited
    DWORD error = ERROR_SUCCESS;
};

class FaultRegistry {
public:
    static FaultRegistry& instance()
    {
        // Never destroyed: calls may still arrive from thread-exit handlers at process exit.
        static auto* registry = new FaultRegistry;
        return *registry;
    }

    // Counts the call first, so calls that are made to fail are counted too. With skip 1 and count
    // 2, call 1 passes, calls 2 and 3 fail, and call 4 passes again because count has reached 0. A
    // negative count is never decremented and keeps failing. The error argument is written only
    // when true is returned.
    bool enter(std::string_view function, DWORD& error)
    {
        const std::lock_guard lock(mutex_);
        ++counters_[std::string(function)];
        const auto it = faults_.find(function);
        if (it == faults_.end()) {
            return false;
        }
        Fault& fault = it->second;
        if (fault.skip > 0) {
            --fault.skip;
            return false;
        }
        if (fault.count == 0) {
            return false;
        }
        if (fault.count > 0) {
            --fault.count;
        }
        error = fault.error;
        return true;
    }

    // Replaces an earlier fault for the same function outright, including what was left of its
    // skip and count. A negative skip is taken as 0.
    void arm(std::string_view function, int skip, int count, DWORD error)
    {
        const std::lock_guard lock(mutex_);
        faults_.insert_or_assign(std::string(function), Fault{skip < 0 ? 0 : skip, count, error});
    }

    void hideProc(std::string_view name)
    {
        const std::lock_guard lock(mutex_);
        hiddenProcs_.emplace(name);
    }

    void hideExtension(std::string_view name)
    {
        const std::lock_guard lock(mutex_);
        hiddenExtensions_.emplace(name);
    }

    bool procHidden(std::string_view name)
    {
        const std::lock_guard lock(mutex_);
        return hiddenProcs_.find(name) != hiddenProcs_.end();
    }

    bool extensionHidden(std::string_view name)
    {
        const std::lock_guard lock(mutex_);
        return hiddenExtensions_.find(name) != hiddenExtensions_.end();
    }

    void resetFaults()
    {
        const std::lock_guard lock(mutex_);
        faults_.clear();
        hiddenProcs_.clear();
        hiddenExtensions_.clear();
    }

    // A function that has not been called since the last reset gives 0, and asking does not create
    // an entry.
    long count(std::string_view function)
    {
        const std::lock_guard lock(mutex_);
        const auto it = counters_.find(function);
        return it == counters_.end() ? 0 : it->second;
    }

    void resetCounts()
    {
        const std::lock_guard lock(mutex_);
        counters_.clear();
    }

private:
    std::mutex mutex_;
    // std::less<> lets find take a string_view directly, without building a std::string for each
    // lookup.
    std::map<std::string, Fault, std::less<>> faults_;
    std::map<std::string, long, std::less<>> counters_;
    std::set<std::string, std::less<>> hiddenProcs_;
    std::set<std::string, std::less<>> hiddenExtensions_;
};

} // namespace

void failCall(std::string_view function, int skip, int count, DWORD error)
{
    FaultRegistry::instance().arm(function, skip, count, error);
}

void hideProcAddress(std::string_view procName)
{
    FaultRegistry::instance().hideProc(procName);
}

void hideExtension(std::string_view extension)
{
    FaultRegistry::instance().hideExtension(extension);
}

void resetFaults()
{
    FaultRegistry::instance().resetFaults();
}

long callCount(std::string_view function)
{
    return FaultRegistry::instance().count(function);
}

void resetCallCounts()
{
    FaultRegistry::instance().resetCounts();
}

FaultGuard::FaultGuard()
{
    resetFaults();
    resetCallCounts();
}

// Leaves the call counts alone, so they can still be read after the guard has gone; the next
// guard's constructor clears them.
FaultGuard::~FaultGuard()
{
    resetFaults();
}

namespace detail {

namespace {
// One per thread, so a failure on one thread does not disturb the code another is about to read.
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

void setLastError(DWORD error)
{
    t_lastError = error;
}

bool injectedFailure(std::string_view function)
{
    DWORD error = ERROR_SUCCESS;
    if (!FaultRegistry::instance().enter(function, error)) {
        return false;
    }
    // Runs after enter has released the registry's mutex, and only for a call that is to fail;
    // otherwise the previous code stays.
    setLastError(error);
    return true;
}

bool procAddressHidden(std::string_view procName)
{
    return FaultRegistry::instance().procHidden(procName);
}

bool extensionHidden(std::string_view extension)
{
    return FaultRegistry::instance().extensionHidden(extension);
}

} // namespace detail
} // namespace kxplatform

extern "C" {

DWORD WINAPI GetLastError()
{
    // Reading does not clear the code, so repeated calls return the same value until something
    // sets it again.
    return kxplatform::detail::t_lastError;
}

void WINAPI SetLastError(DWORD dwErrCode)
{
    kxplatform::detail::setLastError(dwErrCode);
}

} // extern "C"
