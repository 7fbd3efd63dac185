#pragma once

// First-in first-out queue of argument-less tasks, run one at a time by whoever calls
// runNext().
//
// Contract:
// - push, hasPending, runNext and clear may be called from any thread at the same time;
//   every access to the tasks happens under `lock`, a Semaphore of initial count 1.
// - A task runs on the thread that called runNext, with the lock free, so it may push
//   further tasks. Whatever it throws reaches the caller of runNext; the task is gone
//   from the queue either way.
// - Tasks removed by clear() or left at destruction are destroyed without being run.

#include "runtime/util/Semaphore.h"

#include <deque>
#include <functional>
#include <memory>

class IdleQueue {
public:
    using Task = std::function<void()>;

    IdleQueue();
    virtual ~IdleQueue();

    IdleQueue(const IdleQueue&) = delete;
    IdleQueue& operator=(const IdleQueue&) = delete;

    void push(const Task& task);
    bool hasPending();
    void runNext();
    void clear();

private:
    std::unique_ptr<Semaphore> lock;
    std::deque<Task> tasks;
};
