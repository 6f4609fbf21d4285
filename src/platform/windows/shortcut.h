#pragma once
#include <windows.h>

#include <memory>

#include "platform/platform.h"
#include "platform/windows/input_window.h"

namespace quorvel::platform::win32 {

// Ctrl+1 as a system hot key, reported to a message-only window of its own on the loop thread.
class HotKeyShortcut : public GlobalShortcut {
 public:
  ~HotKeyShortcut() override;
  Result<> register_ctrl_digit1(std::function<void()> handler) override;

 private:
  std::optional<LRESULT> on_message(UINT message, WPARAM wparam);

  std::unique_ptr<InputWindow> window_;
  std::function<void()> handler_;
  bool held_ = false;  // the digit of the last use is still down
};

}  // namespace quorvel::platform::win32
