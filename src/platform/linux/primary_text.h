#pragma once
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// The PRIMARY selection through GTK: what X terminals publish on every selection and paste on
// Shift+Insert.
class GtkPrimaryText : public Clipboard {
 public:
  void read_text(std::function<void(Result<std::string>)> done) override;
  Result<> write_text(const std::string& text) override;
};

}  // namespace quorvel::platform::linux_x11
