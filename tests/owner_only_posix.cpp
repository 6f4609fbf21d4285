/*
 * Reads and sets POSIX modes for the tests, and clears the process-wide umask while a guard object
 * lives.
 */
#include "owner_only.h"

#include <sys/stat.h>

#include <cstdio>

namespace quorvel::testing {

namespace fs = std::filesystem;

::testing::AssertionResult owner_only(const fs::path& path, bool folder) {
  // The mask is 07777, so a set-user-id or sticky bit also counts as a difference: 01700 is not
  // 0700.
  const auto mode = fs::status(path).permissions() & fs::perms::all;
  const auto wanted = folder ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write;
  if (mode == wanted) return ::testing::AssertionSuccess();
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode));
  return ::testing::AssertionFailure() << path << " has mode " << text;
}

void open_to_everyone(const fs::path& path) {
  using fs::perms;
  const bool folder = fs::is_directory(path);
  // Replacing gives exactly 0644 for a file and 0755 for a folder, whatever was set before.
  fs::permissions(path, perms::owner_read | perms::owner_write | perms::group_read | perms::others_read |
                            (folder ? perms::owner_exec | perms::group_exec | perms::others_exec : perms::none),
                  fs::perm_options::replace);
}

bool access_can_be_narrowed() { return true; }

// umask returns the old mask, which the destructor puts back.
PermissiveCreation::PermissiveCreation() : before_(::umask(0)) {}
PermissiveCreation::~PermissiveCreation() { ::umask(static_cast<mode_t>(before_)); }

}  // namespace quorvel::testing
