#pragma once
// A latch on a mutex and a condition variable, for tests that make threads meet. std::latch waits
// through atomic waiting, which the C++ library of mingw's GCC 12 can leave asleep after the count
// has reached zero.
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace quorvel::testing {

class Latch {
 public:
  explicit Latch(std::ptrdiff_t count) : count_(count) {}

  void count_down() {
    std::lock_guard lock(mutex_);
    if (--count_ <= 0) zero_.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex_);
    zero_.wait(lock, [&] { return count_ <= 0; });
  }
  void arrive_and_wait() {
    std::unique_lock lock(mutex_);
    if (--count_ <= 0) zero_.notify_all();
    zero_.wait(lock, [&] { return count_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable zero_;
  std::ptrdiff_t count_;
};

}  // namespace quorvel::testing
