#pragma once
#include <mutex>

#include "platform/platform.h"

struct xcb_connection_t;

namespace quorvel::platform::linux_x11 {

// Other clients' windows through a private X connection, so worker threads never touch GTK's.
// X errors come back as values (a window may vanish at any time) and are ignored.
class X11Desktop : public Desktop {
 public:
  ~X11Desktop() override;
  NativeWindow foreground_window() override;
  void activate(NativeWindow window) override;

 private:
  bool connect();  // with mutex_ held
  bool window_manager_running();

  std::mutex mutex_;
  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0, net_active_window_ = 0, net_wm_check_ = 0;
};

}  // namespace quorvel::platform::linux_x11
