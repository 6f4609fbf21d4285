#pragma once
#include <mutex>

#include "platform/platform.h"

struct xcb_connection_t;

namespace quorvel::platform::linux_x11 {

// Terminals told apart by their window class (WM_CLASS), read on a private X connection.
class X11WindowKeys : public WindowKeys {
 public:
  ~X11WindowKeys() override;
  TextKeys text_keys(NativeWindow window) override;

 private:
  std::mutex mutex_;
  xcb_connection_t* connection_ = nullptr;
};

}  // namespace quorvel::platform::linux_x11
