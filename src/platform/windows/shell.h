#pragma once
#include "platform/platform.h"

namespace quorvel::platform::win32 {

class WindowsShell : public Shell {
 public:
  Result<> open_url(const std::string& url) override;
  Result<> start_file(const std::filesystem::path& file, const std::vector<std::string>& args) override;
  Result<> start_with_parameters(const std::filesystem::path& file, const std::string& parameters) override;
};

}  // namespace quorvel::platform::win32
