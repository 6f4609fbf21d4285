#include "platform/windows/shortcut.h"

#include "platform/windows/text.h"

namespace quorvel::platform::win32 {

namespace {
constexpr int kHotKeyId = 1;
}  // namespace

HotKeyShortcut::~HotKeyShortcut() {
  if (window_) UnregisterHotKey(window_->handle(), kHotKeyId);
}

Result<> HotKeyShortcut::register_ctrl_digit1(std::function<void()> handler) {
  if (window_) {
    handler_ = std::move(handler);
    return {};
  }
  auto window = InputWindow::create([this](UINT message, WPARAM wparam, LPARAM) -> std::optional<LRESULT> {
    if (message != WM_HOTKEY || wparam != kHotKeyId) return std::nullopt;
    // A copy: the handler may register again and replace itself.
    if (auto use = handler_) use();
    return 0;
  });
  if (!window) return fail(window.error());
  // '1' is the virtual key of the main row's digit; the keypad's is VK_NUMPAD1. MOD_NOREPEAT keeps a
  // held chord to one message.
  if (!RegisterHotKey((*window)->handle(), kHotKeyId, MOD_CONTROL | MOD_NOREPEAT, '1'))
    return last_error("the system refused the hot key Ctrl+1");
  window_ = std::move(*window);
  handler_ = std::move(handler);
  return {};
}

}  // namespace quorvel::platform::win32
