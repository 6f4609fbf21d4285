#pragma once
#include "platform/platform.h"

namespace quorvel::platform::win32 {

class Win32Desktop : public Desktop {
 public:
  NativeWindow foreground_window() override;
  void activate(NativeWindow window) override;
};

// Console windows keep Ctrl+C for the program they run.
class Win32WindowKeys : public WindowKeys {
 public:
  TextKeys text_keys(NativeWindow window) override;
};

}  // namespace quorvel::platform::win32
