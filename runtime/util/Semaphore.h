#pragma once

// Counting semaphore over a Windows semaphore object that also counts its waiters.
//
// Contract:
// - Every operation may be called from any thread at the same time; the object must
//   outlive every call on it.
// - `waiting` counts the threads inside wait(); releaseWaiters() reads it without a lock,
//   so the number it releases is a snapshot.
// - The semaphore's maximum count is 0x7fffffff. A semaphore the system cannot create
//   throws PF_Err_OUT_OF_MEMORY (4) as a plain integer from the constructor.

#include <windows.h>

#include <atomic>
#include <cstdint>

class Semaphore {
public:
    explicit Semaphore(std::int32_t initialCount);
    virtual ~Semaphore();

    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Blocks until the count is above zero, then takes one.
    void wait();
    // Non-zero on success, as ReleaseSemaphore reports it.
    BOOL signal();
    BOOL release(std::int32_t count);
    // Releases as many as there are threads waiting right now; with none, Windows rejects
    // the count 0 and the result is 0.
    BOOL releaseWaiters();

private:
    HANDLE handle;
    std::atomic<std::int64_t> waiting{0};
};
