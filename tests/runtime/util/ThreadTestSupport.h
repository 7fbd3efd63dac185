#pragma once

// Time-bounded waiting for tests that use real threads. Nothing here sleeps for a fixed time
// to let something happen: a test polls for a state it can observe, and a deadline only
// turns a hang into a failure.

#include "runtime/util/Semaphore.h"

#include <kxplatform/Faults.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

namespace kxtest {

using namespace std::chrono_literals;

// Long enough for a loaded machine, short enough that a deadlock fails the test quickly.
inline constexpr auto kDeadline = 10s;
// How long a thread that should stay blocked is watched before the test moves on. A broken
// semaphore lets it through at once, so the check fails reliably when it should.
inline constexpr auto kStaysBlocked = 50ms;

inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = kDeadline)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Runs `action` on a thread of its own and tells whether it ended within the deadline. A
// thread that did not end is left behind, detached, so the test fails instead of hanging:
// whatever the action uses must be owned by the action (captured shared pointers).
inline bool endsWithin(std::function<void()> action, std::chrono::milliseconds limit = kDeadline)
{
    std::promise<void> done;
    auto finished = done.get_future();
    std::thread thread([action = std::move(action), done = std::move(done)]() mutable {
        action();
        done.set_value();
    });
    if (finished.wait_for(limit) != std::future_status::ready) {
        thread.detach();
        return false;
    }
    thread.join();
    return true;
}

// Threads blocked inside WaitForSingleObject right now, for semaphores whose count is 0: the
// platform counts a call when it starts, and Semaphore::wait counts itself as waiting before
// it makes the call.
inline long waitCallsStarted()
{
    return kxplatform::callCount("WaitForSingleObject");
}

// A thread that takes one count of a semaphore. If the test ends with it still blocked, the
// destructor keeps releasing until it gets through, so a failing test does not hang.
class Waiter {
public:
    explicit Waiter(Semaphore& semaphore) : semaphore_(semaphore), thread_([this] {
        semaphore_.wait();
        passed_ = true;
    })
    {
    }
    ~Waiter()
    {
        while (!passed_) {
            semaphore_.release(1);
            std::this_thread::sleep_for(1ms);
        }
        thread_.join();
    }
    Waiter(const Waiter&) = delete;
    Waiter& operator=(const Waiter&) = delete;

    bool passed() const { return passed_; }
    bool passesWithin(std::chrono::milliseconds limit = kDeadline) const
    {
        return eventually([this] { return passed(); }, limit);
    }
    // Still blocked after being watched for a while.
    bool staysBlocked() const
    {
        std::this_thread::sleep_for(kStaysBlocked);
        return !passed();
    }

private:
    Semaphore& semaphore_;
    std::atomic<bool> passed_{false};
    std::thread thread_;
};

} // namespace kxtest
