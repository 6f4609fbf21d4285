#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace quorvel::platform::linux_x11 {

// A count of changes that one thread raises and any other may wait on, for ClipboardChanges.
class ChangeCounter {
 public:
  // Changes are seen from now on: count() answers.
  void start() {
    std::lock_guard lock(mutex_);
    started_ = true;
  }
  void raise() {
    {
      std::lock_guard lock(mutex_);
      ++count_;
    }
    changed_.notify_all();
  }
  // Empty before start().
  std::optional<std::uint64_t> count() {
    std::lock_guard lock(mutex_);
    if (!started_) return std::nullopt;
    return count_;
  }
  // Waits until the count has moved past since, at most timeout; true when it has.
  bool wait_past(std::uint64_t since, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return count_ != since; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool started_ = false;
  std::uint64_t count_ = 0;
};

}  // namespace quorvel::platform::linux_x11
