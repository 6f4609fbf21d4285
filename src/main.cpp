#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app.h"
#include "base/log.h"

int main(int argc, char** argv) {
  quorvel::log::install_panic_handler();

  std::vector<std::string> args = quorvel::platform::native_arguments(argc, argv);
  std::error_code ec;
  auto directory = std::filesystem::current_path(ec);  // empty when it cannot be had

  quorvel::App app(quorvel::platform::native_platform());
  return app.run(directory, args);
}
