#pragma once
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// XDG base directories; relative values are ignored as the XDG rules say.
class XdgPaths : public Paths {
 public:
  Result<std::filesystem::path> roaming_data() override;
  Result<std::filesystem::path> local_data() override;
  std::filesystem::path temp_dir() override;
  Result<std::filesystem::path> executable() override;
};

class LocalClock : public Clock {
 public:
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
  std::optional<std::chrono::seconds> utc_offset(std::chrono::system_clock::time_point t) override;
};

class ThreadSleeper : public Sleeper {
 public:
  void sleep_for(std::chrono::milliseconds d) override;
};

}  // namespace quorvel::platform::linux_x11
