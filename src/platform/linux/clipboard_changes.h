#pragma once
#include "platform/linux/change_counter.h"
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// Owner changes of CLIPBOARD as GTK reports them (on X11 the XFixes selection-owner notification),
// counted on the loop thread and waited for on any other.
class GtkClipboardChanges : public ClipboardChanges {
 public:
  // On the loop thread, once the display is open; without XFixes changes stay unreported.
  void watch();
  std::optional<std::uint64_t> count() override { return changes_.count(); }
  bool wait_past(std::uint64_t since, std::chrono::milliseconds timeout) override {
    return changes_.wait_past(since, timeout);
  }

 private:
  ChangeCounter changes_;
};

}  // namespace quorvel::platform::linux_x11
