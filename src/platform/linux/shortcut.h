#pragma once
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// A passive key grab on the root window of GTK's own display; events arrive on the loop thread.
class X11Shortcut : public GlobalShortcut {
 public:
  ~X11Shortcut() override;
  Result<> register_ctrl_digit1(std::function<void()> handler) override;

  // Internal: called by the event filter.
  bool dispatch(int type, unsigned keycode, unsigned state);

 private:
  std::function<void()> handler_;
  unsigned keycode_ = 0;
  bool filtering_ = false;
  bool held_ = false;
};

}  // namespace quorvel::platform::linux_x11
