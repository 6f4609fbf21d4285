#include "platform/windows/input_window.h"

#include <mutex>

#include "base/windows/text.h"
#include "platform/windows/window_owner.h"

namespace quorvel::platform::win32 {

namespace {
constexpr wchar_t kClassName[] = L"QuorvelInputWindow";

Result<> register_class() {
  static std::once_flag once;
  static Result<> registered;
  std::call_once(once, [] {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = [](HWND window, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
      return DefWindowProcW(window, message, wparam, lparam);
    };
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kClassName;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
      registered = windows::last_error("could not register the input window class");
  });
  return registered;
}
}  // namespace

Result<std::unique_ptr<InputWindow>> InputWindow::create(Handler handler) {
  if (auto registered = register_class(); !registered) return fail(registered.error());
  std::unique_ptr<InputWindow> self(new InputWindow(std::move(handler)));
  HWND window = CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) return windows::last_error("could not create a message window");
  // Handled from here on: the window's creation messages need nothing of ours.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));
  SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&InputWindow::procedure));
  self->window_ = window;
  return self;
}

InputWindow::~InputWindow() {
  if (window_) destroy_owned_window(window_);
}

LRESULT CALLBACK InputWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  auto* self = reinterpret_cast<InputWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self && self->handler_) {
    if (auto answer = self->handler_(message, wparam, lparam)) return *answer;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace quorvel::platform::win32
