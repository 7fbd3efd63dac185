/*
 * Guards a deque of tasks with a semaphore taken through a scoped holder. Tasks are run or
 * discarded only after it is given back, because a thread that waited on it twice would block
 * itself.
 */
#include "runtime/util/IdleQueue.h"

#include <utility>

namespace {

// Holds the queue's semaphore for one scope, so a throwing copy or allocation cannot
// leave it taken.
class Held {
public:
    explicit Held(Semaphore& semaphore) : semaphore_(semaphore) { semaphore_.wait(); }
    ~Held() { semaphore_.signal(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    Semaphore& semaphore_;
};

} // namespace

IdleQueue::IdleQueue() : lock(std::make_unique<Semaphore>(1)) {}

IdleQueue::~IdleQueue()
{
    lock.reset();
}

void IdleQueue::push(const Task& task)
{
    const Held held(*lock);
    tasks.push_back(task);
}

bool IdleQueue::hasPending()
{
    const Held held(*lock);
    return !tasks.empty();
}

void IdleQueue::runNext()
{
    Task next;
    {
        const Held held(*lock);
        if (tasks.empty()) {
            return;
        }
        next = std::move(tasks.front());
        tasks.pop_front();
    }
    next();
}

void IdleQueue::clear()
{
    // Outlives the locked block, so the destructors of the tasks run with the semaphore free.
    std::deque<Task> removed;
    {
        const Held held(*lock);
        tasks.swap(removed);
    }
}
