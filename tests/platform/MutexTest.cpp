/*
 * Exercises mutex handles through recursion, ownership by thread, wake-up, abandonment, names and
 * lifetime, and ends with what happens to a thread's windows when it finishes. Ownership belongs
 * to a thread, so the mutex cases let the test thread hold or free the object and ask a
 * short-lived second thread what it sees. That probe releases whatever it obtains, so it can be
 * repeated between steps. Last-error checks depend on order: they read the value left by the call
 * just before them.
 */
#include "PlatformTestSupport.h"

#include <kxplatform/Faults.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// unique_ptr skips its deleter for null, so a failed creation closes nothing.
struct HandleCloser {
    void operator()(void* handle) const { CloseHandle(handle); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

// Nothing is called after the creation, so the caller can still read from GetLastError whether the
// object is new (ERROR_SUCCESS) or was opened by name (ERROR_ALREADY_EXISTS).
Handle makeMutex(BOOL initialOwner = FALSE, LPCSTR name = nullptr)
{
    return Handle(CreateMutexA(nullptr, initialOwner, name));
}

// What a zero-time wait on another thread answers; the other thread gives back what it got.
DWORD waitFromOtherThread(HANDLE mutex)
{
    DWORD result = WAIT_FAILED;
    // It has to be another thread: a wait by the owner itself would succeed, as the mutex is
    // recursive. The join makes the captured result complete before it is read.
    std::thread([&] {
        result = WaitForSingleObject(mutex, 0);
        // An abandoned wait also takes ownership. Without the release this thread's end would
        // abandon the mutex again and falsify the next probe.
        if (result == WAIT_OBJECT_0 || result == WAIT_ABANDONED) {
            EXPECT_TRUE(ReleaseMutex(mutex));
        }
    }).join();
    return result;
}

TEST(PlatformMutex, IsRecursiveForItsOwnerAndExclusiveForOthers)
{
    const Handle mutex = makeMutex();
    ASSERT_TRUE(mutex);
    EXPECT_EQ(waitFromOtherThread(mutex.get()), WAIT_OBJECT_0) << "free at first";
    ASSERT_EQ(WaitForSingleObject(mutex.get(), INFINITE), WAIT_OBJECT_0);
    // The owner now holds it twice, so the first release below leaves one hold and the probe still
    // times out; only the second frees it.
    ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0) << "the owner takes it again";
    EXPECT_EQ(waitFromOtherThread(mutex.get()), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(waitFromOtherThread(mutex.get()), WAIT_TIMEOUT) << "one release for each wait";
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(waitFromOtherThread(mutex.get()), WAIT_OBJECT_0);
    // Cleared so that a leftover value cannot pass for the expected error.
    SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(GetLastError(), ERROR_NOT_OWNER);
}

TEST(PlatformMutex, OnlyTheOwnerReleasesAndInitialOwnershipCounts)
{
    const Handle mutex = makeMutex(TRUE);
    ASSERT_TRUE(mutex);
    EXPECT_EQ(waitFromOtherThread(mutex.get()), WAIT_TIMEOUT) << "owned by its creator";
    BOOL released = TRUE;
    DWORD error = ERROR_SUCCESS;
    std::thread([&] {
        released = ReleaseMutex(mutex.get());
        // The last error is kept per thread, so it must be fetched here and not after the join.
        error = GetLastError();
    }).join();
    EXPECT_FALSE(released);
    EXPECT_EQ(error, ERROR_NOT_OWNER);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_EQ(waitFromOtherThread(mutex.get()), WAIT_OBJECT_0);
}

TEST(PlatformMutex, AWaiterIsWokenByTheRelease)
{
    const kxplatform::FaultGuard faults;
    // Initial ownership takes the mutex without calling WaitForSingleObject. Such a call would be
    // counted, and the loop below would end before the waiter had called anything.
    const Handle mutex = makeMutex(TRUE);
    ASSERT_TRUE(mutex);
    std::atomic<bool> owned{false};
    std::thread waiter([&] {
        EXPECT_EQ(WaitForSingleObject(mutex.get(), INFINITE), WAIT_OBJECT_0);
        // Set between the wait and the release, so it can't be true while the test thread still
        // holds the mutex.
        owned = true;
        EXPECT_TRUE(ReleaseMutex(mutex.get()));
    });
    // Blocking is seen through the call counter: the waiter has entered its wait.
    while (kxplatform::callCount("WaitForSingleObject") == 0) {
        std::this_thread::yield();
    }
    EXPECT_FALSE(owned);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    waiter.join();
    EXPECT_TRUE(owned);
}

TEST(PlatformMutex, AnOwnerThatEndsAbandonsIt)
{
    const Handle mutex = makeMutex();
    ASSERT_TRUE(mutex);
    std::thread([&] {
        ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
        // A second hold, so that the checks below can show the count is not inherited: the next
        // owner needs one release, not two. An ASSERT in here leaves only the lambda, not the
        // test.
        ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
    }).join();
    EXPECT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_ABANDONED) << "ownership passes with the report";
    EXPECT_EQ(waitFromOtherThread(mutex.get()), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex.get()));
    EXPECT_FALSE(ReleaseMutex(mutex.get())) << "taken once, whatever the abandoned owner's count";
    EXPECT_EQ(waitFromOtherThread(mutex.get()), WAIT_OBJECT_0) << "abandonment is reported once";
}

TEST(PlatformMutex, NamesOpenOneObjectPrivateToTheProcess)
{
    const std::string name = "KxTestMutex_" + std::to_string(GetCurrentProcessId());
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));

    const Handle first = makeMutex(FALSE, name.c_str());
    ASSERT_TRUE(first);
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS);
    const Handle second = makeMutex(TRUE, name.c_str());
    ASSERT_TRUE(second);
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_NE(first.get(), second.get()) << "a handle of its own";
    // Had the TRUE passed for the second handle counted, the test thread would own the mutex and
    // this probe would time out.
    EXPECT_EQ(waitFromOtherThread(first.get()), WAIT_OBJECT_0) << "the initial ownership of an opened mutex is ignored";

    // Taken through the second handle and released through the first: ownership is tied to the
    // object and the thread, not to the handle used.
    ASSERT_EQ(WaitForSingleObject(second.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(waitFromOtherThread(first.get()), WAIT_TIMEOUT) << "one object behind both handles";
    EXPECT_TRUE(ReleaseMutex(first.get())) << "released through either handle";

    std::string otherCase = name;
    otherCase[0] = 'k';
    const Handle distinct = makeMutex(FALSE, otherCase.c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "kernel object names are case-sensitive";

    const std::string semaphoreName = name + "_semaphore";
    const Handle semaphore(CreateSemaphoreA(nullptr, 1, 1, semaphoreName.c_str()));
    ASSERT_TRUE(semaphore);
    SetLastError(ERROR_SUCCESS);
    // Raw calls without a Handle, since null is expected and there is nothing to close.
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, semaphoreName.c_str()), nullptr) << "one namespace for both kinds";
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(CreateSemaphoreA(nullptr, 1, 1, name.c_str()), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReleaseMutex(semaphore.get()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(ReleaseSemaphore(first.get(), 1, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST(PlatformMutex, ANameEndsWithItsLastHandle)
{
    const std::string name = "KxTestMutexEnds_" + std::to_string(GetCurrentProcessId());
    // Counts are compared with a baseline, so objects alive before this test do not matter. Two
    // handles on one name raise the figure by 2, so it follows handles and not distinct objects.
    const int before = kxplatform::liveObjects().mutexes;
    {
        const Handle first = makeMutex(FALSE, name.c_str());
        const Handle second = makeMutex(FALSE, name.c_str());
        EXPECT_EQ(kxplatform::liveObjects().mutexes, before + 2);
    }
    EXPECT_EQ(kxplatform::liveObjects().mutexes, before);
    const Handle again = makeMutex(TRUE, name.c_str());
    EXPECT_EQ(GetLastError(), ERROR_SUCCESS) << "a new object";
    EXPECT_EQ(waitFromOtherThread(again.get()), WAIT_TIMEOUT) << "so its initial ownership holds";
    EXPECT_TRUE(ReleaseMutex(again.get()));
}

TEST(PlatformWindow, AThreadsWindowsEndWithItAndTheirClassesStay)
{
    const std::string name = kxtest::uniqueClassName("ThreadEnd");
    // Keeps a pointer into name, which therefore has to outlive the registration.
    const WNDCLASSEXA description = kxtest::classDescription(name);
    ASSERT_NE(RegisterClassExA(&description), 0);
    const int before = kxplatform::liveObjects().windows;
    // Lives outside the thread so that the stale handle can be tried after the window is gone.
    HWND window = nullptr;
    std::thread([&] {
        window = CreateWindowExA(0, name.c_str(), "t", 0, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(kxplatform::liveObjects().windows, before + 1);
    }).join();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(kxplatform::liveObjects().windows, before);
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_WINDOW_HANDLE);
    EXPECT_EQ(GetDC(window), nullptr) << "its device context went with it";
    EXPECT_TRUE(UnregisterClassA(name.c_str(), nullptr)) << "the class stayed, now without windows";
}

} // namespace
