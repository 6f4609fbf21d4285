// Prints the names in the host's operation table as one JSON array: the page's tests check their own
// table of operations against it.
#include <filesystem>
#include <iostream>

#include <nlohmann/json.hpp>

#include "host_parts.h"
#include "platform/fake/fake_platform.h"

int main() {
  using namespace quorvel;
  const auto root = std::filesystem::temp_directory_path() / "quorvel-host-operations";
  {
    platform::fake::FakePlatform fake{root};
    WorkerPool workers{1};
    platform::Platform view = fake.view();
    const HostParts parts{view, {}, {.workers = workers, .restart = [] {}}};
    std::cout << nlohmann::json(parts.operations.names()).dump() << '\n';
  }
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return 0;
}
