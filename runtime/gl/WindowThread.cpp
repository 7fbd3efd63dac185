/*
 * Runs tasks one at a time on a single background thread, started on demand. Callers queue a job
 * under the mutex and block on its future, while the serving loop takes jobs from the front.
 */
#include "runtime/gl/WindowThread.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace {

class Worker {
 public:
  ~Worker() { stop(); }

  void run(const std::function<void()>& task) {
    std::packaged_task<void()> job(task);
    std::future<void> done = job.get_future();
    {
      const std::lock_guard lock(mutex);
      if (!thread.joinable()) {
        stopping = false;
        thread = std::thread([this] { serve(); });
      }
      jobs.push_back(std::move(job));
    }
    changed.notify_one();
    // Blocks until the job has run and rethrows the exception the packaged task stored.
    done.get();
  }

  void stop() {
    std::thread ending;
    {
      const std::lock_guard lock(mutex);
      stopping = true;
      // Moved out under the mutex but joined after it is released, because the serving loop needs
      // that mutex to finish.
      ending = std::move(thread);
    }
    changed.notify_one();
    if (ending.joinable()) {
      ending.join();
    }
  }

 private:
  void serve() {
    std::unique_lock lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return stopping || !jobs.empty(); });
      // Checks the queue, not the flag, so jobs queued before a stop still run.
      if (jobs.empty()) {
        return;
      }
      std::packaged_task<void()> job = std::move(jobs.front());
      jobs.pop_front();
      lock.unlock();
      job();
      lock.lock();
    }
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::packaged_task<void()>> jobs;
  std::thread thread;
  bool stopping = false;
};

Worker& worker() {
  static Worker instance;
  return instance;
}

}  // namespace

namespace WindowThread {

void run(const std::function<void()>& task) { worker().run(task); }

void stop() { worker().stop(); }

}  // namespace WindowThread
