#pragma once
#include "platform/linux/xcb_connection.h"
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// Terminals told apart by their window class (WM_CLASS), read on our own X connection.
class X11WindowKeys : public WindowKeys {
 public:
  explicit X11WindowKeys(XcbConnection& x) : x_(x) {}
  TextKeys text_keys(NativeWindow window) override;

 private:
  XcbConnection& x_;
};

}  // namespace quorvel::platform::linux_x11
