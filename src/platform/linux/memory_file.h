#pragma once
#include <string_view>

#include "base/result.h"

namespace quorvel::platform::linux_x11 {

// An anonymous file in memory holding bytes, its descriptor closed on exec; flags are memfd_create's
// beyond MFD_CLOEXEC. The caller closes it.
Result<int> memory_file(const char* name, std::string_view bytes, unsigned flags = 0);

}  // namespace quorvel::platform::linux_x11
