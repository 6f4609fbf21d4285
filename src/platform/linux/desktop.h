#pragma once
#include "platform/linux/xcb_connection.h"
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// Other clients' windows through our own X connection, so worker threads never touch GTK's.
// X errors come back as values (a window may vanish at any time) and are ignored.
class X11Desktop : public Desktop {
 public:
  explicit X11Desktop(XcbConnection& x) : x_(x) {}
  NativeWindow foreground_window() override;
  void activate(NativeWindow window) override;

 private:
  XcbConnection& x_;
};

}  // namespace quorvel::platform::linux_x11
