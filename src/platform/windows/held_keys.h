#pragma once
#include "platform/platform.h"

namespace quorvel::platform::win32 {

// The physical key state the system keeps for the whole desktop.
class AsyncHeldKeys : public HeldKeys {
 public:
  Result<bool> any_held() override;
};

}  // namespace quorvel::platform::win32
