/*
 * Keeps semaphores and mutexes in one process-wide table that maps handle ids to shared objects
 * and names to weak references. Creating goes through open, which finds or makes the object and
 * issues a fresh id; release and wait look the object up with find and then work under that
 * object's own mutex. The table lock is dropped before an object's mutex is taken, so a blocked
 * wait does not hold up other handles. Each thread also lists the mutexes it owns, and the list's
 * destructor abandons them when the thread ends.
 */
#include "KernelObjects.h"

#include "CallGate.h"
#include "Handles.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kxplatform::detail {

// Numbers threads from 1 in the order they first ask, which leaves 0 free to mean "no owner". A
// token is not given out again after its thread ends, so a new thread cannot pass for the owner of
// an old mutex.
std::uint64_t threadToken()
{
    static std::atomic<std::uint64_t> next{1};
    thread_local const std::uint64_t token = next++;
    return token;
}

namespace {

// The mutexes the calling thread owns; whatever it still owns when it ends is abandoned.
struct OwnedMutexes {
    std::vector<std::weak_ptr<KernelObjects::Object>> owned;

    ~OwnedMutexes()
    {
        const std::uint64_t me = threadToken();
        // The list holds weak references, so a mutex whose last handle was closed is simply
        // skipped. The owner is checked again under the object's lock before anything is changed.
        for (const auto& weak : owned) {
            const auto object = weak.lock();
            if (!object) {
                continue;
            }
            {
                const std::lock_guard lock(object->mutex);
                if (object->owner != me) {
                    continue;
                }
                object->owner = 0;
                object->recursion = 0;
                object->abandoned = true;
            }
            // Waiters blocked on this mutex must be woken here, as no releaseMutex will follow
            // from the ended thread.
            object->changed.notify_all();
        }
    }
};

OwnedMutexes& ownedMutexes()
{
    thread_local OwnedMutexes owned;
    return owned;
}

void noteOwned(const std::shared_ptr<KernelObjects::Object>& object)
{
    auto& owned = ownedMutexes().owned;
    // Dropping dead entries on each new acquisition keeps the list from growing in a thread that
    // creates and closes many mutexes.
    std::erase_if(owned, [](const auto& weak) { return weak.expired(); });
    owned.push_back(object);
}

void forgetOwned(const KernelObjects::Object* object)
{
    std::erase_if(ownedMutexes().owned, [object](const auto& weak) {
        const auto held = weak.lock();
        return !held || held.get() == object;
    });
}

HandleKind handleKind(KernelObjects::Kind kind)
{
    return kind == KernelObjects::Kind::Semaphore ? HandleKind::Semaphore : HandleKind::Mutex;
}

// Callers such as close accept either kind of handle, so both kinds are tried in turn; the result
// is empty when neither fits.
std::optional<std::uint64_t> objectId(HANDLE handle)
{
    if (auto id = handleId(handle, HandleKind::Semaphore)) {
        return id;
    }
    return handleId(handle, HandleKind::Mutex);
}

} // namespace

KernelObjects& KernelObjects::instance()
{
    // Never destroyed: threads that end at process exit still abandon their mutexes here.
    static auto* table = new KernelObjects;
    return *table;
}

// The table lock covers both the name lookup and the insertion, so two threads creating the same
// name at once end up with one object. `initialise` runs for a new object alone, before any other
// thread can reach it, and so needs no object lock.
HANDLE KernelObjects::open(Kind kind, LPCSTR name, const std::function<void(Object&)>& initialise)
{
    const std::lock_guard lock(mutex_);
    std::shared_ptr<Object> object;
    DWORD error = ERROR_SUCCESS;
    if (name != nullptr) {
        const auto it = names_.find(name);
        if (it != names_.end()) {
            object = it->second.lock();
        }
        if (object && object->kind != kind) {
            setLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        if (object) {
            error = ERROR_ALREADY_EXISTS;
        }
    }
    if (!object) {
        object = std::make_shared<Object>(kind);
        initialise(*object);
        if (name != nullptr) {
            names_[name] = object;
        }
    }
    // Ids only count up, so a closed handle's id is not reused and a stale handle fails the lookup
    // instead of reaching a newer object.
    const std::uint64_t id = nextId_++;
    handles_.emplace(id, std::move(object));
    // Set on success too: callers tell a new object from an opened one by ERROR_SUCCESS against
    // ERROR_ALREADY_EXISTS.
    setLastError(error);
    return makeHandle<HANDLE>(handleKind(kind), id);
}

HANDLE KernelObjects::createSemaphore(LONG initialCount, LONG maximumCount, LPCSTR name)
{
    // Checked before the name is looked up, so bad counts fail even if the named semaphore exists.
    // Good counts are ignored in that case, and the existing ones stay.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        setLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return open(Kind::Semaphore, name, [&](Object& semaphore) {
        semaphore.count = initialCount;
        semaphore.maximum = maximumCount;
    });
}

HANDLE KernelObjects::createMutex(BOOL initialOwner, LPCSTR name)
{
    bool owned = false;
    HANDLE handle = open(Kind::Mutex, name, [&](Object& mutex) {
        // An existing mutex is opened as it is: the initial ownership is asked for in vain.
        if (initialOwner != FALSE) {
            mutex.owner = threadToken();
            mutex.recursion = 1;
            owned = true;
        }
    });
    if (owned) {
        // The last error that open left is part of the result, so it is put back after the
        // ownership has been noted.
        const DWORD error = GetLastError();
        noteOwned(find(handle));
        setLastError(error);
    }
    return handle;
}

std::shared_ptr<KernelObjects::Object> KernelObjects::find(HANDLE handle)
{
    const auto id = objectId(handle);
    const std::lock_guard lock(mutex_);
    if (!id) {
        return nullptr;
    }
    const auto it = handles_.find(*id);
    return it == handles_.end() ? nullptr : it->second;
}

BOOL KernelObjects::releaseSemaphore(HANDLE handle, LONG count, LPLONG previousCount)
{
    const auto semaphore = find(handle);
    if (!semaphore || semaphore->kind != Kind::Semaphore) {
        setLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (count <= 0) {
        setLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    {
        const std::lock_guard lock(semaphore->mutex);
        // Widened to 64 bits because the sum can exceed a LONG: 2147483647 + 1 must compare as
        // 2147483648. A release is all or nothing: with count 2 and maximum 3, releasing 2 gives 4
        // > 3, and the count stays 2.
        if (std::int64_t{semaphore->count} + count > semaphore->maximum) {
            setLastError(ERROR_TOO_MANY_POSTS);
            return FALSE;
        }
        if (previousCount != nullptr) {
            *previousCount = semaphore->count;
        }
        semaphore->count += count;
    }
    // A release of several counts can satisfy several waiters, so all are woken; each tests the
    // count again and those left over go back to sleep.
    semaphore->changed.notify_all();
    return TRUE;
}

BOOL KernelObjects::releaseMutex(HANDLE handle)
{
    const auto mutex = find(handle);
    if (!mutex || mutex->kind != Kind::Mutex) {
        setLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    {
        const std::lock_guard lock(mutex->mutex);
        if (mutex->owner != threadToken()) {
            setLastError(ERROR_NOT_OWNER);
            return FALSE;
        }
        // After two waits by the owner the recursion is 2: the first release leaves 1 and the
        // mutex stays owned, the second reaches 0 and frees it.
        if (--mutex->recursion > 0) {
            return TRUE;
        }
        mutex->owner = 0;
    }
    forgetOwned(mutex.get());
    mutex->changed.notify_all();
    return TRUE;
}

// The local shared pointer keeps the object alive for the whole wait, even if its handle is closed
// meanwhile. On success the object's state is changed under the same lock that saw it signalled,
// so two waiters cannot take the same count or ownership.
DWORD KernelObjects::wait(HANDLE handle, DWORD milliseconds)
{
    const auto object = find(handle);
    if (!object) {
        setLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    const std::uint64_t me = threadToken();
    std::unique_lock lock(object->mutex);
    // A mutex counts as signalled for its own owner, which is what lets a recursive wait pass
    // without blocking.
    const auto signalled = [&] {
        return object->kind == Kind::Semaphore ? object->count > 0 : (object->owner == 0 || object->owner == me);
    };
    // INFINITE needs its own branch, or it would be taken as a long but finite timeout. A timeout
    // of 0 tests the state once and returns at once.
    if (milliseconds == INFINITE) {
        object->changed.wait(lock, signalled);
    } else if (!object->changed.wait_for(lock, std::chrono::milliseconds(milliseconds), signalled)) {
        return WAIT_TIMEOUT;
    }
    if (object->kind == Kind::Semaphore) {
        --object->count;
        return WAIT_OBJECT_0;
    }
    if (object->owner == me) {
        ++object->recursion;
        return WAIT_OBJECT_0;
    }
    object->owner = me;
    object->recursion = 1;
    // Reading and clearing the flag in one step under the lock lets a single waiter report the
    // abandonment.
    const bool abandoned = std::exchange(object->abandoned, false);
    lock.unlock();
    // The list belongs to the calling thread, so it needs no lock. Without this entry the mutex
    // would stay owned for good if the thread ended.
    noteOwned(object);
    return abandoned ? WAIT_ABANDONED : WAIT_OBJECT_0;
}

BOOL KernelObjects::close(HANDLE handle)
{
    const auto id = objectId(handle);
    std::shared_ptr<Object> last;  // destroyed after the lock is released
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
        // `last` or a running wait may still hold the object, so a successful lock does not prove
        // that a handle is open. That is why the handles themselves are searched.
        const auto named = name->second.lock();
        bool open = false;
        for (const auto& [otherId, other] : handles_) {
            open = open || other == named;
        }
        name = open ? std::next(name) : names_.erase(name);
    }
    return TRUE;
}

// Counts handles, not objects: a semaphore opened twice by name counts as 2.
int KernelObjects::openHandles(Kind kind)
{
    const std::lock_guard lock(mutex_);
    return static_cast<int>(std::count_if(handles_.begin(), handles_.end(),
                                          [kind](const auto& entry) { return entry.second->kind == kind; }));
}

int KernelObjects::openSemaphoreHandles() { return openHandles(Kind::Semaphore); }

int KernelObjects::openMutexHandles() { return openHandles(Kind::Mutex); }

} // namespace kxplatform::detail
