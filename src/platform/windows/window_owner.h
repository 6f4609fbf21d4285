#pragma once
#include <windows.h>

namespace quorvel::platform::win32 {

// The procedure of a window class whose every window serves one object: the object comes as
// CreateWindowExW's last argument and is kept in the window's user data. Its on_message answers from
// the window's first message on; messages after destroy_owned_window get the default handling.
template <class Owner>
LRESULT CALLBACK forward_to_owner(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* owner = reinterpret_cast<Owner*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  return owner ? owner->on_message(window, message, wparam, lparam) : DefWindowProcW(window, message, wparam, lparam);
}

// Parts the window from its object first: messages still on their way then find nobody behind it.
inline void destroy_owned_window(HWND window) {
  SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  DestroyWindow(window);
}

}  // namespace quorvel::platform::win32
