#pragma once
// Other programs' windows on the portals' desktops: no portal tells a program which window is active or
// lets it raise one. A paste cannot confirm where its keys would go, and when the popup hides the focus
// goes where the compositor puts it, which is the window the user came from.
#include "platform/platform.h"

namespace quorvel::platform::linux_portal {

class UnseenDesktop : public Desktop, public WindowKeys {
 public:
  NativeWindow foreground_window() override { return {}; }
  void activate(NativeWindow) override {}
  Sight sight() override { return Sight::Blind; }
  // Without a window there is no telling a terminal: every window is an ordinary one.
  TextKeys text_keys(NativeWindow) override { return {}; }
};

}  // namespace quorvel::platform::linux_portal
