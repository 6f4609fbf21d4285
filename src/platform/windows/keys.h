#pragma once
#include "platform/platform.h"

namespace quorvel::platform::win32 {

// Synthetic keys through SendInput, characters resolved in the foreground window's keyboard layout.
class SendInputKeySender : public KeySender {
 public:
  Result<std::unique_ptr<KeySession>> open() override;
};

}  // namespace quorvel::platform::win32
