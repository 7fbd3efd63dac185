#pragma once

// Semaphores and mutexes behind HANDLEs, as KERNEL32 keeps them.
//
// - A handle holds its object alive, so a wait in progress survives CloseHandle of the
//   handle it was started through. An object ends with its last handle.
// - Named objects share one namespace, private to the process (no other process can see
//   this one's), case-sensitive as Win32's kernel object names are. Creating a name that
//   exists as the same kind of object opens it (ERROR_ALREADY_EXISTS); as the other kind it
//   fails with ERROR_INVALID_HANDLE.
// - A mutex is owned by one thread at a time and recursively: each wait of its owner
//   counts, and ReleaseMutex undoes one wait (ERROR_NOT_OWNER from any other thread). A
//   thread that ends while owning a mutex abandons it: the next wait takes ownership and
//   reports WAIT_ABANDONED once.

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kxplatform::detail {

class KernelObjects {
public:
    static KernelObjects& instance();

    HANDLE createSemaphore(LONG initialCount, LONG maximumCount, LPCSTR name);
    BOOL releaseSemaphore(HANDLE handle, LONG count, LPLONG previousCount);
    HANDLE createMutex(BOOL initialOwner, LPCSTR name);
    BOOL releaseMutex(HANDLE handle);
    DWORD wait(HANDLE handle, DWORD milliseconds);
    BOOL close(HANDLE handle);

    int openSemaphoreHandles();
    int openMutexHandles();

    enum class Kind { Semaphore, Mutex };

    struct Object {
        explicit Object(Kind objectKind) : kind(objectKind) {}
        const Kind kind;
        std::mutex mutex;
        std::condition_variable changed;
        // Semaphore.
        LONG count = 0;
        LONG maximum = 0;
        // Mutex: the owning thread's token (0: none), its recursion count, and whether the
        // last owner ended without releasing it.
        std::uint64_t owner = 0;
        LONG recursion = 0;
        bool abandoned = false;
    };

private:
    KernelObjects() = default;
    // Opens `name` or makes a new object; null (last error set) when the name is another kind's.
    HANDLE open(Kind kind, LPCSTR name, const std::function<void(Object&)>& initialise);
    std::shared_ptr<Object> find(HANDLE handle);
    int openHandles(Kind kind);

    std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Object>> handles_;
    std::map<std::string, std::weak_ptr<Object>> names_;
    std::uint64_t nextId_ = 1;
};

} // namespace kxplatform::detail
