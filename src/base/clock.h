#pragma once
// Wall-clock time and the local offset from UTC: each backend reads its system's, tests set their own.
#include <chrono>
#include <optional>

namespace quorvel {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::chrono::system_clock::time_point now() = 0;
  // Offset of local time from UTC at t; empty when it cannot be determined.
  virtual std::optional<std::chrono::seconds> utc_offset(std::chrono::system_clock::time_point t) = 0;
};

}  // namespace quorvel
