#include "platform/windows/shortcut.h"

#include "base/windows/text.h"

namespace quorvel::platform::win32 {

namespace {
constexpr int kHotKeyId = 1;
constexpr UINT_PTR kReleaseTimer = 1;
constexpr UINT kReleasePollMs = 30;
}  // namespace

HotKeyShortcut::~HotKeyShortcut() {
  if (window_) UnregisterHotKey(window_->handle(), kHotKeyId);
}

Result<> HotKeyShortcut::register_ctrl_digit1(std::function<void()> handler) {
  if (window_) {
    handler_ = std::move(handler);
    return {};
  }
  auto window = InputWindow::create(
      [this](UINT message, WPARAM wparam, LPARAM) { return on_message(message, wparam); });
  if (!window) return fail(window.error());
  // '1' is the virtual key of the main row's digit; the keypad's is VK_NUMPAD1. MOD_NOREPEAT keeps a
  // held chord to one message.
  if (!RegisterHotKey((*window)->handle(), kHotKeyId, MOD_CONTROL | MOD_NOREPEAT, '1'))
    return windows::last_error("the system refused the hot key Ctrl+1");
  window_ = std::move(*window);
  handler_ = std::move(handler);
  return {};
}

std::optional<LRESULT> HotKeyShortcut::on_message(UINT message, WPARAM wparam) {
  if (message == WM_TIMER && wparam == kReleaseTimer) {
    if (!(GetAsyncKeyState('1') & 0x8000)) {
      held_ = false;
      KillTimer(window_->handle(), kReleaseTimer);
    }
    return 0;
  }
  if (message != WM_HOTKEY || wparam != kHotKeyId) return std::nullopt;
  // MOD_NOREPEAT is a request some systems ignore (Wine does): one use lasts until the digit is up.
  if (held_) return 0;
  held_ = SetTimer(window_->handle(), kReleaseTimer, kReleasePollMs, nullptr) != 0;
  // A copy: the handler may register again and replace itself.
  if (auto use = handler_) use();
  return 0;
}

}  // namespace quorvel::platform::win32
