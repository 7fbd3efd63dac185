/*
 * Wraps a Windows semaphore handle and keeps an atomic count of the threads inside wait, which
 * releaseWaiters uses as its release count.
 */
#include "runtime/util/Semaphore.h"

#include "runtime/shell/HostInterface.h"

namespace {
constexpr LONG kMaximumCount = 0x7fffffff;
}

Semaphore::Semaphore(std::int32_t initialCount)
    : handle(CreateSemaphoreA(nullptr, initialCount, kMaximumCount, nullptr))
{
    // Without a handle every wait would return at once and the semaphore would guard nothing.
    if (handle == nullptr) {
        throw static_cast<PF_Err>(PF_Err_OUT_OF_MEMORY);
    }
}

Semaphore::~Semaphore()
{
    CloseHandle(handle);
}

void Semaphore::wait()
{
    // Counted before blocking, so a sleeping thread is already included; one that has woken stays
    // counted until the decrement below.
    waiting.fetch_add(1, std::memory_order_relaxed);
    WaitForSingleObject(handle, INFINITE);
    waiting.fetch_add(-1, std::memory_order_acq_rel);
}

BOOL Semaphore::signal()
{
    return ReleaseSemaphore(handle, 1, nullptr);
}

BOOL Semaphore::release(std::int32_t count)
{
    return ReleaseSemaphore(handle, count, nullptr);
}

BOOL Semaphore::releaseWaiters()
{
    return ReleaseSemaphore(handle, static_cast<LONG>(waiting.load()), nullptr);
}
