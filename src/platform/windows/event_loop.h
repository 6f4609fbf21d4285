#pragma once
#include <windows.h>

#include <deque>
#include <functional>
#include <mutex>

#include "platform/platform.h"

namespace quorvel::platform::win32 {

// The thread's message loop. Work posted from other threads waits in a queue and wakes the loop
// through a message-only window of its own; the thread that constructs the loop is the loop thread.
// Its windows are made by the first run(). A hidden top-level window of the loop hears what only top-level windows are told: the end of the
// session, and the close request that ends a process politely (taskkill without /F).
class MessageLoop : public EventLoop {
 public:
  MessageLoop();
  ~MessageLoop() override;
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;
  void post(std::function<void()> fn) override;
  bool on_loop_thread() const override { return GetCurrentThreadId() == thread_; }
  void run() override;
  void quit() override;
  void on_session_end(std::function<void()> hook) override { session_end_ = std::move(hook); }

  // Internal: the windows' procedure.
  LRESULT on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 private:
  void create_windows();
  void run_posted();
  void wake_locked();

  DWORD thread_ = GetCurrentThreadId();
  HWND window_ = nullptr;          // message-only: the wake-ups; written under mutex_
  HWND session_window_ = nullptr;  // hidden top-level: session end and close requests
  bool running_ = false, quit_ = false;  // loop thread only
  std::function<void()> session_end_;    // loop thread only
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool wake_pending_ = false;  // a wake-up is in the thread's queue; under mutex_
};

}  // namespace quorvel::platform::win32
