#pragma once

// Semaphore objects behind HANDLEs. A handle holds its object alive, so a wait in progress
// survives CloseHandle of the handle it was started through, as in Win32.

#include <windows.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kxplatform::detail {

class SemaphoreTable {
public:
    static SemaphoreTable& instance();

    HANDLE create(LONG initialCount, LONG maximumCount, LPCSTR name);
    BOOL release(HANDLE handle, LONG count, LPLONG previousCount);
    DWORD wait(HANDLE handle, DWORD milliseconds);
    BOOL close(HANDLE handle);

    int openHandles();

private:
    struct Semaphore {
        std::mutex mutex;
        std::condition_variable available;
        LONG count = 0;
        LONG maximum = 0;
    };

    SemaphoreTable() = default;
    std::shared_ptr<Semaphore> find(HANDLE handle);

    std::mutex mutex_;
    std::map<std::uint64_t, std::shared_ptr<Semaphore>> handles_;
    std::map<std::string, std::weak_ptr<Semaphore>> names_;
    std::uint64_t nextId_ = 1;
};

} // namespace kxplatform::detail
