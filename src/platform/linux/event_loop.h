#pragma once
#include <thread>

#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// The GTK main loop. The thread that constructs it is the loop thread.
class GtkLoop : public EventLoop {
 public:
  void post(std::function<void()> fn) override;
  bool on_loop_thread() const override { return std::this_thread::get_id() == thread_; }
  void run() override;
  void quit() override;
  void on_session_end(std::function<void()> hook) override { session_end_ = std::move(hook); }

 private:
  std::thread::id thread_ = std::this_thread::get_id();
  std::function<void()> session_end_;
};

}  // namespace quorvel::platform::linux_x11
