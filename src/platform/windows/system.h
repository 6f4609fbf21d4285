#pragma once
#include "platform/platform.h"

namespace quorvel::platform::win32 {

// The user's known folders (roaming and local application data) and the process's own paths.
class KnownFolderPaths : public Paths {
 public:
  Result<std::filesystem::path> roaming_data() override;
  Result<std::filesystem::path> local_data() override;
  std::filesystem::path temp_dir() override;
  Result<std::filesystem::path> executable() override;
};

// The system's preferred random generator.
class LocalClock : public Clock {
 public:
  std::chrono::system_clock::time_point now() override { return std::chrono::system_clock::now(); }
  std::optional<std::chrono::seconds> utc_offset(std::chrono::system_clock::time_point t) override;
};

class ThreadSleeper : public Sleeper {
 public:
  void sleep_for(std::chrono::milliseconds duration) override;
};

// Windows builds are published as an installer.
class WindowsUpdates : public Updates {
 public:
  UpdateTarget target() override {
    return {.os = "windows", .arch = "x86_64", .installer_kind = "nsis", .install_way = InstallWay::StartInstaller};
  }
  std::optional<std::string> system_root() override;
};

}  // namespace quorvel::platform::win32
