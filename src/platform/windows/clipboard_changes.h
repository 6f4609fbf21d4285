#pragma once
#include "platform/platform.h"

namespace quorvel::platform::win32 {

// The clipboard's sequence number, which the system moves on every change.
class SequenceClipboardChanges : public ClipboardChanges {
 public:
  std::optional<std::uint64_t> count() override;
  bool wait_past(std::uint64_t since, std::chrono::milliseconds timeout) override;
};

}  // namespace quorvel::platform::win32
