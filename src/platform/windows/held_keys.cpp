#include "platform/windows/held_keys.h"

#include <windows.h>

#include <array>

namespace quorvel::platform::win32 {

namespace {
// The modifiers, and the digit of the shortcut itself: its message comes on the press.
constexpr std::array kHeldKeys = {VK_CONTROL, VK_SHIFT, VK_MENU, VK_LWIN, VK_RWIN, int{'1'}};
}  // namespace

Result<bool> AsyncHeldKeys::any_held() {
  for (const int key : kHeldKeys)
    if (GetAsyncKeyState(key) & 0x8000) return true;
  return false;
}

}  // namespace quorvel::platform::win32
