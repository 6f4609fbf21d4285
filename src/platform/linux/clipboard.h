#pragma once
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// The CLIPBOARD selection through GTK, which keeps serving what we wrote while the process runs.
class GtkClipboardText : public Clipboard {
 public:
  void read_text(std::function<void(Result<std::string>)> done) override;
  Result<> write_text(const std::string& text) override;
};

}  // namespace quorvel::platform::linux_x11
