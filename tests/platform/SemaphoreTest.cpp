/*
 * Checks semaphore counts through creation, waits, releases, names and closed handles. Zero-time
 * waits serve as the probe for the count, since each success takes one unit and a timeout means
 * none is left. Cases that block use extra threads, which are joined before their results are
 * judged. Where an error code matters, it is read before the next semaphore call can replace it.
 */
#include <windows.h>

#include <kxplatform/Faults.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

struct HandleCloser {
    void operator()(void* handle) const { CloseHandle(handle); }
};
using SemaphoreHandle = std::unique_ptr<void, HandleCloser>;

SemaphoreHandle makeSemaphore(LONG initial, LONG maximum, LPCSTR name = nullptr)
{
    return SemaphoreHandle(CreateSemaphoreA(nullptr, initial, maximum, name));
}

// The count, read without changing it in the end: drained by zero-time waits, then given back.
LONG countOf(HANDLE semaphore)
{
    // With a count of 2, two waits succeed, the third times out and 2 are given back. A count of 0
    // skips the release, because releasing 0 is an error. The result holds only if no other thread
    // uses the semaphore meanwhile.
    LONG count = 0;
    while (WaitForSingleObject(semaphore, 0) == WAIT_OBJECT_0) {
        ++count;
    }
    if (count > 0) {
        EXPECT_TRUE(ReleaseSemaphore(semaphore, count, nullptr));
    }
    return count;
}

TEST(PlatformSemaphore, WaitsTakeTheCountUntilItIsGone)
{
    const SemaphoreHandle semaphore = makeSemaphore(2, 5);
    ASSERT_TRUE(semaphore);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);

    // Starts at a value no count can have, so reading 0 proves that it was written. The releases
    // then take the count from 0 to 3 and to 5, exactly the maximum.
    LONG previous = -1;
    ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), 3, &previous));
    EXPECT_EQ(previous, 0);
    ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), 2, nullptr));
    EXPECT_EQ(countOf(semaphore.get()), 5);
}

TEST(PlatformSemaphore, RejectedReleasesChangeNothing)
{
    const SemaphoreHandle semaphore = makeSemaphore(1, 3);
    ASSERT_TRUE(semaphore);
    struct Case {
        LONG count;
        DWORD error;
    };
    // The count is 1 of 3, so releasing 3 would give 4. With 0x7fffffff the sum no longer fits a
    // LONG, so a limit check that simply adds the two would go wrong.
    const Case cases[] = {{0, ERROR_INVALID_PARAMETER}, {-1, ERROR_INVALID_PARAMETER}, {3, ERROR_TOO_MANY_POSTS},
                          {0x7fffffff, ERROR_TOO_MANY_POSTS}};
    for (const Case& c : cases) {
        LONG previous = 42;
        SetLastError(ERROR_SUCCESS);
        EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), c.count, &previous)) << c.count;
        EXPECT_EQ(GetLastError(), c.error) << c.count;
        EXPECT_EQ(previous, 42) << "previous count untouched on failure";
        // Comes after the error check, since countOf itself waits and releases.
        EXPECT_EQ(countOf(semaphore.get()), 1) << c.count;
    }
    EXPECT_TRUE(ReleaseSemaphore(semaphore.get(), 2, nullptr)) << "up to the maximum is fine";
    EXPECT_EQ(countOf(semaphore.get()), 3);
}

TEST(PlatformSemaphore, LargestMaximumDoesNotOverflow)
{
    // One below the largest LONG: the first release reaches the maximum, the second would
    // overflow. countOf is no option here, as it would need some two billion waits.
    const SemaphoreHandle semaphore = makeSemaphore(0x7ffffffe, 0x7fffffff);
    ASSERT_TRUE(semaphore);
    EXPECT_TRUE(ReleaseSemaphore(semaphore.get(), 1, nullptr));
    EXPECT_FALSE(ReleaseSemaphore(semaphore.get(), 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_TOO_MANY_POSTS);
}

TEST(PlatformSemaphore, InvalidCreationParameters)
{
    struct Case {
        LONG initial;
        LONG maximum;
    };
    // In turn: a negative start, a start above the maximum, a maximum of zero and a negative one.
    for (const Case c : {Case{-1, 1}, Case{2, 1}, Case{0, 0}, Case{0, -5}}) {
        SetLastError(ERROR_SUCCESS);
        EXPECT_EQ(CreateSemaphoreA(nullptr, c.initial, c.maximum, nullptr), nullptr) << c.initial << "/" << c.maximum;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    }
}

TEST(PlatformSemaphore, TimedWaitTimesOutAfterItsTime)
{
    const SemaphoreHandle semaphore = makeSemaphore(0, 1);
    ASSERT_TRUE(semaphore);
    constexpr DWORD kTimeout = 50;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), kTimeout), WAIT_TIMEOUT);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_GE(elapsed, std::chrono::milliseconds(kTimeout));
    // Generous: only guards against a wait that ignores its timeout.
    EXPECT_LT(elapsed, std::chrono::seconds(30));
}

TEST(PlatformSemaphore, BlockedWaitEndsWithARelease)
{
    const SemaphoreHandle semaphore = makeSemaphore(0, 1);
    ASSERT_TRUE(semaphore);
    // Atomic because it is read while the waiter runs; result is plain, as it is read only after
    // the join.
    std::atomic<bool> returned{false};
    DWORD result = WAIT_FAILED;
    std::thread waiter([&] {
        result = WaitForSingleObject(semaphore.get(), INFINITE);
        returned = true;
    });
    // Gives the waiter time to block. If it has not started by then, the check below still passes,
    // so a slow machine cannot cause a false failure.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // With a count of 0 nothing may let the waiter through before the release.
    EXPECT_FALSE(returned);
    ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), 1, nullptr));
    waiter.join();
    EXPECT_EQ(result, WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT) << "the waiter took the count";
}

TEST(PlatformSemaphore, ReleaseWakesAsManyWaitersAsItsCount)
{
    const SemaphoreHandle semaphore = makeSemaphore(0, 10);
    ASSERT_TRUE(semaphore);
    constexpr int kWaiters = 4;
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < kWaiters; ++i) {
        waiters.emplace_back([&] {
            if (WaitForSingleObject(semaphore.get(), INFINITE) == WAIT_OBJECT_0) {
                ++woken;
            }
        });
    }
    // Some waiters may not have reached their wait yet. The count keeps their units until they do,
    // so the outcome is the same in either order.
    ASSERT_TRUE(ReleaseSemaphore(semaphore.get(), kWaiters, nullptr));
    for (auto& waiter : waiters) {
        waiter.join();
    }
    EXPECT_EQ(woken, kWaiters);
    EXPECT_EQ(WaitForSingleObject(semaphore.get(), 0), WAIT_TIMEOUT);
}

TEST(PlatformSemaphore, NamedSemaphoresOpenTheSameObject)
{
    const SemaphoreHandle first = makeSemaphore(0, 2, "kx-test-named");
    ASSERT_TRUE(first);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    // Asks for a count of 1 and a maximum of 9, which an opened object ignores: after one release
    // exactly one wait succeeds, where a count raised by the 1 would allow two.
    const SemaphoreHandle second = makeSemaphore(1, 9, "kx-test-named");
    ASSERT_TRUE(second);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(first.get(), second.get());
    ASSERT_TRUE(ReleaseSemaphore(first.get(), 1, nullptr));
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_TIMEOUT) << "the existing object kept its count";
}

TEST(PlatformSemaphore, ClosedHandlesAreInvalidAndNeverReused)
{
    const int open = kxplatform::liveObjects().semaphores;
    // A raw handle, because the test closes it itself and a SemaphoreHandle would close it again.
    HANDLE semaphore = CreateSemaphoreA(nullptr, 1, 1, nullptr);
    ASSERT_NE(semaphore, nullptr);
    EXPECT_EQ(kxplatform::liveObjects().semaphores, open + 1);
    ASSERT_TRUE(CloseHandle(semaphore));
    EXPECT_EQ(kxplatform::liveObjects().semaphores, open);

    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(CloseHandle(semaphore));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_FAILED);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, nullptr));
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);

    // Created after the close, when a recycled handle value could turn up; the stale handle must
    // not come to name this new object.
    const SemaphoreHandle next = makeSemaphore(1, 1);
    EXPECT_NE(next.get(), semaphore);
}

} // namespace
