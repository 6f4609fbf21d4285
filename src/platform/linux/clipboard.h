#pragma once
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// An X selection as text through GTK, which keeps serving what we wrote while the process runs: the
// CLIPBOARD, or PRIMARY, which X terminals publish on every selection and paste on Shift+Insert.
class GtkSelectionText : public Clipboard {
 public:
  enum class Which { Clipboard, Primary };
  explicit GtkSelectionText(Which which) : which_(which) {}
  void read_text(std::function<void(Result<std::string>)> done) override;
  Result<> write_text(const std::string& text) override;

 private:
  Which which_;
};

}  // namespace quorvel::platform::linux_x11
