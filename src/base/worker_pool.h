#pragma once
// The threads the core owns for work that must not hold up the loop: capture runs, focus-loss
// re-checks, paste chords, store operations. Owned, so that an exit waits for them instead of
// cutting them off, and a test can wait until they are done.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace quorvel {

class WorkerPool {
 public:
  // threads run tasks side by side: a capture waiting for the user's keys does not hold up a paste.
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();  // join()
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  // Queues task for the first free thread; false, and the task is dropped, once closed. Any thread.
  bool post(std::function<void()> task);
  // Takes no more tasks; those already queued still run.
  void close();
  // No task queued or running.
  bool idle() const;
  // Blocks until idle. Not from a task, and not on the loop thread while a task waits for the loop.
  void wait_idle();
  // Runs fn once the pool is idle: at once when it is, else on the worker that finishes the last task.
  void when_idle(std::function<void()> fn);
  // close(), then waits for every queued and running task and ends the threads. Idempotent.
  void join();

 private:
  void work();

  mutable std::mutex mutex_;
  std::condition_variable wake_, idle_;
  std::deque<std::function<void()>> queue_;
  std::vector<std::function<void()>> idle_waiters_;
  std::size_t running_ = 0;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

// Tasks that must run one at a time and in the order given (the page's store calls: a save must not
// overtake the set before it), on the pool's threads. Outlives nothing it queued: the pool must be
// joined or idle before it goes.
class SerialQueue {
 public:
  explicit SerialQueue(WorkerPool& pool) : pool_(pool) {}
  // Queues task behind the others; false, and the task is dropped, once the pool is closed.
  bool post(std::function<void()> task);

 private:
  void drain();

  WorkerPool& pool_;
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
  bool draining_ = false;  // a pool task is running the queue
};

}  // namespace quorvel
