#pragma once
// The top-level windows of a thread, as the system sees them when it ends the session.
#include <windows.h>

#include <chrono>
#include <thread>
#include <vector>

namespace quorvel::platform::win32 {

// The thread's top-level windows, once there are any (a message loop's run() makes its own): what
// taskkill and the end of the session each knock at. Waits at most ten seconds for the first.
inline std::vector<HWND> top_level_windows_of(DWORD thread) {
  std::vector<HWND> found;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM out) -> BOOL {
          reinterpret_cast<std::vector<HWND>*>(out)->push_back(window);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (!found.empty() || std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace quorvel::platform::win32
