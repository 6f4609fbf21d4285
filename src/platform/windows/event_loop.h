#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "platform/platform.h"

namespace quorvel::platform::win32 {

// The thread's message loop. Work posted from other threads waits in a queue and wakes the loop
// through a message-only window of its own; the thread that constructs the loop is the loop thread.
class MessageLoop : public EventLoop {
 public:
  MessageLoop();
  ~MessageLoop() override;
  void post(std::function<void()> fn) override;
  bool on_loop_thread() const override { return GetCurrentThreadId() == thread_; }
  void run() override;
  void quit() override;

 private:
  DWORD thread_ = GetCurrentThreadId();
  HWND window_ = nullptr;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

}  // namespace quorvel::platform::win32
