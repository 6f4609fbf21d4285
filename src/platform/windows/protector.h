#pragma once
#include "platform/platform.h"

namespace quorvel::platform::win32 {

// The system's per-user data protection: what it seals opens only for the same user.
class DpapiProtector : public Protector {
 public:
  Result<std::string> protect(const std::string& plain) override;
  Result<std::string> unprotect(const std::string& sealed) override;
};

}  // namespace quorvel::platform::win32
