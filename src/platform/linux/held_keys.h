#pragma once
#include "platform/linux/xcb_connection.h"
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// The modifiers down on the core keyboard, through our own X connection (any thread). The "1" of
// the shortcut needs no look: the grab reports Ctrl+1 only once that key is up (shortcut.cpp).
class X11HeldKeys : public HeldKeys {
 public:
  explicit X11HeldKeys(XcbConnection& x) : x_(x) {}
  Result<bool> any_held() override;

 private:
  XcbConnection& x_;
};

}  // namespace quorvel::platform::linux_x11
