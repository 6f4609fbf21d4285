#pragma once
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

class DesktopShell : public Shell {
 public:
  Result<> open_url(const std::string& url) override;
  Result<> start_file(const std::filesystem::path& file, const std::vector<std::string>& args) override;
  // Updates here replace the executable; no installer is ever started.
  Result<> start_with_parameters(const std::filesystem::path& file, const std::string& parameters) override;
};

// Linux builds are published as the bare executable, for x86_64 only.
class LinuxUpdates : public Updates {
 public:
  UpdateTarget target() override {
    return {.os = "linux", .arch = "x86_64", .installer_kind = std::nullopt, .install_way = InstallWay::ReplaceExecutable};
  }
  std::optional<std::string> system_root() override { return std::nullopt; }
};

}  // namespace quorvel::platform::linux_x11
