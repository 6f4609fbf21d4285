#pragma once
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>

#include "base/result.h"

namespace quorvel::platform::win32 {

// A message-only window of the calling thread: it receives no broadcasts and is never shown, but it
// can own the clipboard, take hot keys and timers. Its messages go to the handler, which answers the
// ones it handles.
class InputWindow {
 public:
  using Handler = std::function<std::optional<LRESULT>(UINT message, WPARAM wparam, LPARAM lparam)>;

  static Result<std::unique_ptr<InputWindow>> create(Handler handler);
  ~InputWindow();
  InputWindow(const InputWindow&) = delete;
  InputWindow& operator=(const InputWindow&) = delete;

  HWND handle() const { return window_; }

 private:
  explicit InputWindow(Handler handler) : handler_(std::move(handler)) {}
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  Handler handler_;
};

}  // namespace quorvel::platform::win32
