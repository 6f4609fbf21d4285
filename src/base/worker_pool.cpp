#include "base/worker_pool.h"

namespace quorvel {

WorkerPool::WorkerPool(std::size_t threads) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool() { join(); }

bool WorkerPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    queue_.push_back(std::move(task));
  }
  wake_.notify_one();
  return true;
}

void WorkerPool::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  wake_.notify_all();
}

bool WorkerPool::idle() const {
  std::lock_guard lock(mutex_);
  return queue_.empty() && running_ == 0;
}

void WorkerPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return queue_.empty() && running_ == 0; });
}

void WorkerPool::when_idle(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (!queue_.empty() || running_ != 0) {
      idle_waiters_.push_back(std::move(fn));
      return;
    }
  }
  fn();
}

void WorkerPool::join() {
  close();
  for (auto& thread : threads_)
    if (thread.joinable()) thread.join();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return closed_ || !queue_.empty(); });
    // Queued work runs even after close(): a store write the page asked for must not be lost at exit.
    if (queue_.empty()) return;
    auto task = std::move(queue_.front());
    queue_.pop_front();
    ++running_;
    lock.unlock();
    task();
    task = nullptr;  // what the task holds goes before the pool can count as idle
    lock.lock();
    --running_;
    if (queue_.empty() && running_ == 0) {
      auto waiters = std::move(idle_waiters_);
      idle_waiters_.clear();
      idle_.notify_all();
      lock.unlock();
      for (auto& fn : waiters) fn();
      lock.lock();
    }
  }
}

bool SerialQueue::post(std::function<void()> task) {
  std::lock_guard lock(mutex_);
  if (!draining_) {
    if (!pool_.post([this] { drain(); })) return false;
    draining_ = true;
  }
  tasks_.push_back(std::move(task));
  return true;
}

void SerialQueue::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mutex_);
      if (tasks_.empty()) {
        draining_ = false;
        return;
      }
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

}  // namespace quorvel
