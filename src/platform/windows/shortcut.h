#pragma once
#include <windows.h>

#include "platform/platform.h"

namespace quorvel::platform::win32 {

// Ctrl+1 as a system hot key, reported to a message-only window of its own on the loop thread.
class HotKeyShortcut : public GlobalShortcut {
 public:
  ~HotKeyShortcut() override;
  Result<> register_ctrl_digit1(std::function<void()> handler) override;

 private:
  HWND window_ = nullptr;
  std::function<void()> handler_;
};

}  // namespace quorvel::platform::win32
