/*
 * Puts a task queue through single-threaded and multi-threaded use: tasks run in push order, one
 * for each runNext call, and are destroyed once they have run, thrown or been dropped. Calls that
 * could block on the queue's lock go through endsWithin, so a lock left held shows up as a failed
 * assertion instead of a hung test. Destruction of captured objects is observed through the use
 * count of a shared_ptr, and the semaphore through a count of live platform objects.
 */
#include "runtime/util/IdleQueue.h"

#include "ThreadTestSupport.h"

#include "runtime/shell/HostInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

namespace {

// The queue is shared with the test's threads so that one left blocked by a failure still
// finds it alive.
class IdleQueueTest : public ::testing::Test {
protected:
    std::shared_ptr<IdleQueue> queue = std::make_shared<IdleQueue>();

    // The lock is free exactly when another thread can get through push and hasPending.
    bool lockIsFree()
    {
        // The closure holds its own shared_ptr, so the queue outlives the fixture if the call gets
        // stuck. The final clear drops the probe task and also anything the test had queued
        // before.
        return kxtest::endsWithin([q = queue] {
            q->push([] {});
            q->hasPending();
            q->clear();
        });
    }
};

TEST_F(IdleQueueTest, EmptyQueueRunsNothingAndLeavesTheLockFree)
{
    EXPECT_FALSE(queue->hasPending());
    ASSERT_TRUE(kxtest::endsWithin([q = queue] { q->runNext(); }));
    EXPECT_TRUE(lockIsFree());
}

TEST_F(IdleQueueTest, RunsTasksInPushOrderOnePerCall)
{
    std::vector<int> ran;
    for (int id = 1; id <= 3; ++id) {
        queue->push([&ran, id] { ran.push_back(id); });
    }
    // The fourth entry repeats the third: with three tasks pushed, a fourth runNext finds the
    // queue empty and must change nothing.
    const std::vector<std::vector<int>> afterEachRun = {{1}, {1, 2}, {1, 2, 3}, {1, 2, 3}};
    for (const auto& expected : afterEachRun) {
        queue->runNext();
        EXPECT_EQ(ran, expected);
    }
    EXPECT_FALSE(queue->hasPending());
}

TEST_F(IdleQueueTest, TaskMayPushATaskWhileItRuns)
{
    std::vector<int> ran;
    // The task pushes to the queue that is running it, which would block forever if runNext kept
    // the lock during the call. It holds a raw pointer because a shared_ptr stored inside the
    // queue would keep the queue alive through itself.
    queue->push([&ran, q = queue.get()] {
        ran.push_back(1);
        q->push([&ran] { ran.push_back(2); });
        ran.push_back(q->hasPending() ? 3 : 0);
    });
    ASSERT_TRUE(kxtest::endsWithin([q = queue] { q->runNext(); }));
    // The 3 records that hasPending saw the new task from inside the running one; 0 would mean it
    // did not. The missing 2 shows that the nested task waits for the next runNext.
    EXPECT_EQ(ran, (std::vector<int>{1, 3}));
    ASSERT_TRUE(queue->hasPending());
    queue->runNext();
    EXPECT_EQ(ran, (std::vector<int>{1, 3, 2}));
}

TEST_F(IdleQueueTest, ThrowingTaskReachesTheCallerAndIsGone)
{
    // One reference belongs to the test and any other to a task's capture, so a count of 1 proves
    // that no copy of the task is left.
    const auto captured = std::make_shared<int>(0);
    queue->push([captured] { throw 7; });
    queue->push([] {});
    EXPECT_THROW(queue->runNext(), int);
    EXPECT_EQ(captured.use_count(), 1) << "the thrown-out task was not destroyed";
    EXPECT_TRUE(lockIsFree());
    queue->runNext();
    EXPECT_FALSE(queue->hasPending());
}

TEST_F(IdleQueueTest, ClearAndDestructionDropTasksWithoutRunningThem)
{
    const auto captured = std::make_shared<int>(0);
    bool ran = false;
    queue->push([captured, &ran] { ran = true; });
    queue->push([captured, &ran] { ran = true; });
    queue->clear();
    EXPECT_EQ(captured.use_count(), 1);
    EXPECT_FALSE(queue->hasPending());
    EXPECT_TRUE(lockIsFree());

    queue->push([captured, &ran] { ran = true; });
    // Two owners: the test and the single task in the queue. Destroying the queue must then bring
    // the count back to 1 without setting ran.
    EXPECT_EQ(captured.use_count(), 2);
    queue.reset();
    EXPECT_EQ(captured.use_count(), 1);
    EXPECT_FALSE(ran);
}

TEST_F(IdleQueueTest, OwnsOneSemaphoreAndFailsWithoutOne)
{
    const kxplatform::FaultGuard faults;
    // Taken while the fixture's queue exists, so only the change of one matters, not how many
    // semaphores live elsewhere.
    const int before = kxplatform::liveObjects().semaphores;
    queue.reset();
    EXPECT_EQ(kxplatform::liveObjects().semaphores, before - 1);

    kxplatform::failCall("CreateSemaphoreA", 0);
    EXPECT_THROW({ const IdleQueue failing; }, PF_Err);
}

// Producers push from several threads while consumers run tasks on others: every task runs
// exactly once and the queue ends empty.
TEST_F(IdleQueueTest, ConcurrentProducersAndConsumersRunEveryTaskOnce)
{
    constexpr int kProducers = 4;
    constexpr int kConsumers = 2;
    constexpr int kTasksEach = 500;
    constexpr int kTotal = kProducers * kTasksEach;
    struct Log {
        std::mutex mutex;
        std::vector<int> ran;
        std::atomic<int> total{0};
    };
    const auto log = std::make_shared<Log>();

    const bool finished = kxtest::endsWithin([q = queue, log] {
        std::vector<std::thread> threads;
        for (int p = 0; p < kProducers; ++p) {
            threads.emplace_back([q, log, p] {
                for (int i = 0; i < kTasksEach; ++i) {
                    // Each task gets its own number: producer 3 with i = 499 gives 3 * 500 + 499 =
                    // 1999, the last of 0 to 1999.
                    q->push([log, task = p * kTasksEach + i] {
                        const std::lock_guard lock(log->mutex);
                        log->ran.push_back(task);
                        // Atomic because the consumers read it in their loop condition without
                        // taking the mutex.
                        ++log->total;
                    });
                }
            });
        }
        for (int c = 0; c < kConsumers; ++c) {
            threads.emplace_back([q, log] {
                // Consumers may find the queue empty while producers are still busy, so they keep
                // polling until all 2000 tasks have run. A lost task would keep this loop going,
                // which the time limit turns into a failure.
                while (log->total < kTotal) {
                    q->runNext();
                }
            });
        }
        for (auto& thread : threads) {
            thread.join();
        }
    });
    ASSERT_TRUE(finished);
    EXPECT_FALSE(queue->hasPending());
    std::vector<int> ran = log->ran;
    // The order across threads is not fixed. Sorted, the list equals 0 to 1999 only if no task was
    // lost or run twice.
    std::sort(ran.begin(), ran.end());
    std::vector<int> expected(kTotal);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(ran, expected);
}

} // namespace
