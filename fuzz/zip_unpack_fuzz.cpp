// Any bytes as an update archive, unpacked into a fresh folder. Whatever the archive says, nothing may
// appear outside that folder and no link may appear inside it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "services/installer.h"

namespace {

namespace fs = std::filesystem;

[[noreturn]] void fault(const std::string& what) {
  std::fprintf(stderr, "zip_unpack fuzz: %s\n", what.c_str());
  std::abort();
}

// A parent folder of this process's own, holding only the folder the archive goes into.
const fs::path& parent() {
  static const fs::path made = [] {
    fs::path p = fs::temp_directory_path() / ("quorvel-zip-fuzz-" + std::to_string(::getpid()));
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const fs::path folder = parent() / "update";
  fs::create_directory(folder);
  (void)quorvel::unpack_zip(std::string_view(reinterpret_cast<const char*>(bytes), size), folder);

  for (const auto& entry : fs::directory_iterator(parent()))
    if (entry.path() != folder) fault("written outside the folder: " + entry.path().string());
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_symlink()) fault("a link inside the folder: " + entry.path().string());
    const auto relative = fs::relative(fs::weakly_canonical(entry.path()), fs::weakly_canonical(folder));
    if (relative.empty() || *relative.begin() == "..") fault("an entry outside the folder: " + entry.path().string());
  }
  fs::remove_all(folder);
  return 0;
}
