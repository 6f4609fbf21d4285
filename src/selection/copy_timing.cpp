#include "selection/copy_timing.h"

#include <algorithm>

#include "base/log.h"

namespace quorvel {

namespace {
constexpr auto kKeyPoll = std::chrono::milliseconds(10);

// The wall clock may jump; a jump must neither stretch a wait nor cut it below zero.
std::chrono::milliseconds elapsed_since(Clock& clock, std::chrono::system_clock::time_point start) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
  return std::max(elapsed, std::chrono::milliseconds(0));
}
}  // namespace

std::chrono::milliseconds wait_until_keys_released(platform::HeldKeys& held, platform::Sleeper& sleeper,
                                                   Clock& clock, std::string_view target) {
  const auto start = clock.now();
  for (std::chrono::milliseconds waited{0};; waited = elapsed_since(clock, start)) {
    auto down = held.any_held();
    if (!down) {
      log::debug(target, "Held keys unknown: " + down.error());
      return waited;
    }
    if (!*down) {
      if (waited.count() > 0) log::debug(target, "Waited for the shortcut keys to be released | ms=" + std::to_string(waited.count()));
      return waited;
    }
    if (waited >= kKeyReleaseLimit) {
      log::warn(target, "Keys still held after " + std::to_string(kKeyReleaseLimit.count()) + " ms; copying anyway");
      return waited;
    }
    sleeper.sleep_for(std::min(kKeyPoll, kKeyReleaseLimit - waited));
  }
}

CopyWait wait_for_copy(platform::ClipboardChanges& changes, platform::Sleeper& sleeper, Clock& clock,
                       std::optional<std::uint64_t> before, std::chrono::system_clock::time_point sent_at) {
  sleeper.sleep_for(kCopyDelay);
  if (!before) return CopyWait::Unseen;
  if (changes.count() != before) return CopyWait::ChangedInTime;
  const auto left = std::clamp(kCopyDeadline - elapsed_since(clock, sent_at), std::chrono::milliseconds(0),
                               kCopyDeadline - kCopyDelay);
  return changes.wait_past(*before, left) ? CopyWait::WaitedForChange : CopyWait::GaveUp;
}

std::string_view describe(CopyWait wait) {
  switch (wait) {
    case CopyWait::ChangedInTime: return "Clipboard owner changed in time";
    case CopyWait::WaitedForChange: return "Waited for the clipboard owner to change";
    case CopyWait::GaveUp: return "Clipboard owner did not change within 500 ms; reading it anyway";
    case CopyWait::Unseen: return "Clipboard owner changes are not reported here; read after the pause";
  }
  return "";
}

}  // namespace quorvel
