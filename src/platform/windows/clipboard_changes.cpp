#include "platform/windows/clipboard_changes.h"

#include <windows.h>

#include <thread>

namespace quorvel::platform::win32 {

namespace {
// The system tells of changes only to windows that listen; a short poll serves any thread.
constexpr auto kPoll = std::chrono::milliseconds(5);
}  // namespace

std::optional<std::uint64_t> SequenceClipboardChanges::count() {
  // 0: the session does not count changes (the station is not reachable).
  const DWORD sequence = GetClipboardSequenceNumber();
  if (sequence == 0) return std::nullopt;
  return sequence;
}

bool SequenceClipboardChanges::wait_past(std::uint64_t since, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto now = count(); now && *now != since) return true;
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return false;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(kPoll, left));
  }
}

}  // namespace quorvel::platform::win32
