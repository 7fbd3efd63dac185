/*
 * Implements counting semaphores behind handles, with a table from ids to shared semaphores and
 * another from names to weak references. create opens or makes a semaphore and issues an id;
 * release and wait look it up through find, which holds the table lock only for the search, and
 * then use the semaphore's own mutex and condition variable. close removes the handle and any name
 * left without one.
 */
#include "SemaphoreTable.h"

#include "CallGate.h"
#include "Handles.h"

#include <chrono>
#include <cstdint>

namespace kxplatform::detail {

SemaphoreTable& SemaphoreTable::instance()
{
    static auto* table = new SemaphoreTable;
    return *table;
}

HANDLE SemaphoreTable::create(LONG initialCount, LONG maximumCount, LPCSTR name)
{
    // These limits keep 0 <= count <= maximum from the start; release and wait preserve that
    // range.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::lock_guard lock(mutex_);
    std::shared_ptr<Semaphore> semaphore;
    DWORD error = ERROR_SUCCESS;
    if (name != nullptr) {
        const auto it = names_.find(name);
        if (it != names_.end()) {
            semaphore = it->second.lock();
        }
        // An existing semaphore keeps its own count and maximum; the values passed in are dropped.
        if (semaphore) {
            error = ERROR_ALREADY_EXISTS;
        }
    }
    if (!semaphore) {
        semaphore = std::make_shared<Semaphore>();
        semaphore->count = initialCount;
        semaphore->maximum = maximumCount;
        if (name != nullptr) {
            names_[name] = semaphore;
        }
    }
    // Every call gets a new id, even when it opens an existing semaphore, so each handle must be
    // closed separately.
    const std::uint64_t id = nextId_++;
    handles_.emplace(id, std::move(semaphore));
    setLastError(error);
    return makeHandle<HANDLE>(HandleKind::Semaphore, id);
}

// Returns a shared pointer, so the semaphore outlives a close made by another thread while the
// caller is still using it.
std::shared_ptr<SemaphoreTable::Semaphore> SemaphoreTable::find(HANDLE handle)
{
    const auto id = handleId(handle, HandleKind::Semaphore);
    const std::lock_guard lock(mutex_);
    if (!id) {
        return nullptr;
    }
    const auto it = handles_.find(*id);
    return it == handles_.end() ? nullptr : it->second;
}

BOOL SemaphoreTable::release(HANDLE handle, LONG count, LPLONG previousCount)
{
    const auto semaphore = find(handle);
    if (!semaphore) {
        setLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (count <= 0) {
        setLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        const std::lock_guard lock(semaphore->mutex);
        // The 64-bit sum cannot overflow. With count 1 and maximum 4, releasing 3 gives 4 and
        // passes; releasing 4 gives 5 and changes nothing.
        if (std::int64_t{semaphore->count} + count > semaphore->maximum) {
            setLastError(ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        if (previousCount != nullptr) {
            *previousCount = semaphore->count;
        }
        semaphore->count += count;
    }
    // One release may add enough for several waiters, so waking just one could leave others asleep
    // with counts available.
    semaphore->available.notify_all();
    return TRUE;
}

DWORD SemaphoreTable::wait(HANDLE handle, DWORD milliseconds)
{
    const auto semaphore = find(handle);
    if (!semaphore) {
        setLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    std::unique_lock lock(semaphore->mutex);
    const auto signalled = [&] { return semaphore->count > 0; };
    if (milliseconds == INFINITE) {
        semaphore->available.wait(lock, signalled);
    } else if (!semaphore->available.wait_for(lock, std::chrono::milliseconds(milliseconds), signalled)) {
        return WAIT_TIMEOUT;
    }
    // The lock is held again when the wait returns, so the count just seen above 0 is still there
    // to take.
    --semaphore->count;
    return WAIT_OBJECT_0;
}

BOOL SemaphoreTable::close(HANDLE handle)
{
    const auto id = handleId(handle, HandleKind::Semaphore);
    std::shared_ptr<Semaphore> last;  // destroyed after the lock is released
    const std::lock_guard lock(mutex_);
    const auto it = id ? handles_.find(*id) : handles_.end();
    if (it == handles_.end()) {
        setLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    last = std::move(it->second);
    handles_.erase(it);
    // A name lives as long as some handle still refers to its object.
    for (auto name = names_.begin(); name != names_.end();) {
        // `last` still holds the closed semaphore at this point, so the weak reference alone
        // cannot tell whether a handle remains.
        const auto named = name->second.lock();
        bool open = false;
        for (const auto& [otherId, other] : handles_) {
            open = open || other == named;
        }
        name = open ? std::next(name) : names_.erase(name);
    }
    return TRUE;
}

int SemaphoreTable::openHandles()
{
    const std::lock_guard lock(mutex_);
    return static_cast<int>(handles_.size());
}

} // namespace kxplatform::detail
