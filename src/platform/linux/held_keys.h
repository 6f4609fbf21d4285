#pragma once
#include <mutex>

#include "platform/platform.h"

struct xcb_connection_t;

namespace quorvel::platform::linux_x11 {

// The modifiers down on the core keyboard, through a private X connection (any thread). The "1" of
// the shortcut needs no look: the grab reports Ctrl+1 only once that key is up (shortcut.cpp).
class X11HeldKeys : public HeldKeys {
 public:
  ~X11HeldKeys() override;
  Result<bool> any_held() override;

 private:
  std::mutex mutex_;
  xcb_connection_t* connection_ = nullptr;
  std::uint32_t root_ = 0;
};

}  // namespace quorvel::platform::linux_x11
