#include "platform/windows/desktop.h"

#include <windows.h>

#include "platform/windows/terminals.h"
#include "base/windows/text.h"

namespace quorvel::platform::win32 {

namespace {
HWND handle(NativeWindow window) { return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window.id)); }
}  // namespace

NativeWindow Win32Desktop::foreground_window() {
  return {static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(GetForegroundWindow()))};
}

void Win32Desktop::activate(NativeWindow window) {
  if (!window || !IsWindow(handle(window))) return;
  SetForegroundWindow(handle(window));
}

TextKeys Win32WindowKeys::text_keys(NativeWindow window) {
  if (!window) return {};
  // The class of a window that has gone is read as nothing: an ordinary window.
  wchar_t name[256] = {};
  const int length = GetClassNameW(handle(window), name, static_cast<int>(std::size(name)));
  if (length <= 0) return {};
  return terminal_keys(windows::narrow(std::wstring_view(name, static_cast<std::size_t>(length)))).value_or(TextKeys{});
}

}  // namespace quorvel::platform::win32
