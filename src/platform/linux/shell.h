#pragma once
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

class DesktopShell : public Shell {
 public:
  Result<> open_url(const std::string& url) override;
  Result<> start_file(const std::filesystem::path& file, const std::vector<std::string>& args) override;
};

}  // namespace quorvel::platform::linux_x11
