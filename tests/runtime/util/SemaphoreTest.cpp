/*
 * Exercises the runtime Semaphore with real threads and checks its counts, its handle and its
 * failure path. In the counting tests each Waiter starts a thread that takes one count, and the
 * test then asks whether that thread got through or stayed blocked. Tests that must act on threads
 * already waiting first poll the platform's count of started wait calls. The last two tests start
 * no threads: they read the platform's object and call counters or make a call fail.
 */
#include "runtime/util/Semaphore.h"

#include "ThreadTestSupport.h"

#include "runtime/shell/HostInterface.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using kxtest::Waiter;

class SemaphoreTest : public ::testing::Test {
protected:
    kxplatform::FaultGuard faults;  // also zeroes the call counters the tests read
};

struct Wake {
    std::string name;
    std::function<BOOL(Semaphore&)> call;
};

TEST_F(SemaphoreTest, ZeroCountBlocksTheFirstWaitUntilSignalOrRelease)
{
    const std::vector<Wake> wakes = {
        {"signal", [](Semaphore& s) { return s.signal(); }},
        {"release(1)", [](Semaphore& s) { return s.release(1); }},
        {"releaseWaiters", [](Semaphore& s) { return s.releaseWaiters(); }},
    };
    for (const auto& wake : wakes) {
        SCOPED_TRACE(wake.name);
        // The fixture zeroes the counters once per test, not per round. Without this, round two
        // would find the first round's wait call, and the poll below would succeed before the new
        // thread waits.
        kxplatform::resetCallCounts();
        Semaphore semaphore(0);
        const Waiter waiter(semaphore);
        // releaseWaiters releases only threads already counted as waiting, so calling it before
        // this point could release nothing and return 0.
        ASSERT_TRUE(kxtest::eventually([] { return kxtest::waitCallsStarted() == 1; }));
        EXPECT_TRUE(waiter.staysBlocked());
        EXPECT_NE(wake.call(semaphore), 0);
        EXPECT_TRUE(waiter.passesWithin());
    }
}

TEST_F(SemaphoreTest, ReleaseAddsItsCountAndNoMore)
{
    // The initial 1 plus the released 2 make 3 counts: three waiters pass and the fourth must
    // block.
    Semaphore semaphore(1);
    EXPECT_NE(semaphore.release(2), 0);
    {
        const Waiter first(semaphore), second(semaphore), third(semaphore);
        EXPECT_TRUE(first.passesWithin());
        EXPECT_TRUE(second.passesWithin());
        EXPECT_TRUE(third.passesWithin());
    }
    const Waiter fourth(semaphore);
    EXPECT_TRUE(fourth.staysBlocked());
    EXPECT_NE(semaphore.signal(), 0);
    EXPECT_TRUE(fourth.passesWithin());
}

TEST_F(SemaphoreTest, ReleaseWaitersReleasesEveryThreadWaitingAndNoMore)
{
    Semaphore semaphore(0);
    {
        const Waiter a(semaphore), b(semaphore), c(semaphore);
        ASSERT_TRUE(kxtest::eventually([] { return kxtest::waitCallsStarted() == 3; }));
        EXPECT_NE(semaphore.releaseWaiters(), 0);
        EXPECT_TRUE(a.passesWithin());
        EXPECT_TRUE(b.passesWithin());
        EXPECT_TRUE(c.passesWithin());
    }
    // Exactly three were released: nothing is left for a fourth.
    const Waiter late(semaphore);
    EXPECT_TRUE(late.staysBlocked());
    EXPECT_NE(semaphore.signal(), 0);
    EXPECT_TRUE(late.passesWithin());
}

TEST_F(SemaphoreTest, ReleaseWaitersWithoutWaitersReleasesNothingAndReturnsZero)
{
    // With 0, the first waiter must block. With 1, one waiter takes the existing count and the
    // next must block, which shows that releaseWaiters neither added nor consumed a count.
    for (const int initialCount : {0, 1}) {
        SCOPED_TRACE("initial count " + std::to_string(initialCount));
        Semaphore semaphore(initialCount);
        EXPECT_EQ(semaphore.releaseWaiters(), 0);
        if (initialCount == 1) {
            const Waiter takesTheOne(semaphore);
            EXPECT_TRUE(takesTheOne.passesWithin());
        }
        const Waiter blocked(semaphore);
        EXPECT_TRUE(blocked.staysBlocked());
        EXPECT_NE(semaphore.signal(), 0);
        EXPECT_TRUE(blocked.passesWithin());
    }
}

TEST_F(SemaphoreTest, OwnsOneHandleForItsLifetime)
{
    const int before = kxplatform::liveObjects().semaphores;
    {
        const Semaphore semaphore(0);
        EXPECT_EQ(kxplatform::liveObjects().semaphores, before + 1);
    }
    EXPECT_EQ(kxplatform::liveObjects().semaphores, before);
    // The fixture zeroed the counters, so the single close belongs to this semaphore.
    EXPECT_EQ(kxplatform::callCount("CloseHandle"), 1);
}

TEST_F(SemaphoreTest, FailedCreationThrowsOutOfMemory)
{
    kxplatform::failCall("CreateSemaphoreA", 0);
    try {
        const Semaphore semaphore(1);
        FAIL() << "a semaphore without a handle was built";
    } catch (const PF_Err error) {
        // The constructor throws the PF_Err value itself, so a handler for std::exception would
        // not catch it.
        EXPECT_EQ(error, PF_Err_OUT_OF_MEMORY);
    }
}

} // namespace
