#pragma once
#include <condition_variable>
#include <mutex>

#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// Owner changes of CLIPBOARD as GTK reports them (on X11 the XFixes selection-owner notification),
// counted on the loop thread and waited for on any other.
class GtkClipboardChanges : public ClipboardChanges {
 public:
  // On the loop thread, once the display is open; without XFixes changes stay unreported.
  void watch();
  std::optional<std::uint64_t> count() override;
  bool wait_past(std::uint64_t since, std::chrono::milliseconds timeout) override;

 private:
  void changed();

  std::mutex mutex_;
  std::condition_variable changed_;
  bool watching_ = false;
  std::uint64_t count_ = 0;
};

}  // namespace quorvel::platform::linux_x11
