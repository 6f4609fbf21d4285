#pragma once
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// Synthetic keys through XTest on a private X connection (usable from any thread); characters are
// resolved to keys of the active keyboard layout.
class XTestKeySender : public KeySender {
 public:
  Result<std::unique_ptr<KeySession>> open() override;
};

}  // namespace quorvel::platform::linux_x11
