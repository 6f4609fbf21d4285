#pragma once
// When the capture may send its Ctrl+C, and when the copy it asks for has landed on the clipboard.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace quorvel {

// The application's copy gets at least this long before the clipboard is read...
inline constexpr auto kCopyDelay = std::chrono::milliseconds(120);
// ...and, while the clipboard's owner has not changed, up to this long after the chord.
inline constexpr auto kCopyDeadline = std::chrono::milliseconds(500);
// How long the user may keep keys down before the chord goes out regardless.
inline constexpr auto kKeyReleaseLimit = std::chrono::milliseconds(1000);

// Blocks until the user holds no modifier and no key of the shortcut, at most kKeyReleaseLimit. A
// Control the user still holds would be released under their finger by the chord, and one let go in
// the middle of it would turn Ctrl+C into a typed "c" over the selection. Returns how long it waited.
std::chrono::milliseconds wait_until_keys_released(platform::HeldKeys& held, platform::Sleeper& sleeper,
                                                   Clock& clock, std::string_view target);

enum class CopyWait {
  ChangedInTime,    // the owner changed within kCopyDelay
  WaitedForChange,  // the owner changed later, before kCopyDeadline
  GaveUp,           // no change by kCopyDeadline: nothing was copied, or the copy is later still
  Unseen,           // the system reports no owner changes: kCopyDelay only
};

// Waits after the chord sent at sent_at: kCopyDelay, then while the owner's change count is still
// before (taken just before the chord), until it moves or kCopyDeadline has passed since sent_at.
CopyWait wait_for_copy(platform::ClipboardChanges& changes, platform::Sleeper& sleeper, Clock& clock,
                       std::optional<std::uint64_t> before, std::chrono::system_clock::time_point sent_at);

// The Debug record's text for an outcome.
std::string_view describe(CopyWait wait);

}  // namespace quorvel
