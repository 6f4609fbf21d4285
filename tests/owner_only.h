#pragma once
// Whether a file or folder is the current user's alone, in each system's own terms: its mode on
// POSIX (0600 for a file, 0700 for a folder), its access list on Windows (nobody but the user and
// the system's own accounts).
#include <gtest/gtest.h>

#include <filesystem>

namespace quorvel::testing {

::testing::AssertionResult owner_only(const std::filesystem::path& path, bool folder = false);

// Lets every user read it (and enter it, for a folder).
void open_to_everyone(const std::filesystem::path& path);

// Whether the system applies a new access list to an existing file. Wine (8.0) accepts the change
// and keeps the old list of a file that was created without one of its own, so narrowing such a file
// can only be shown on Windows itself.
bool access_can_be_narrowed();

// While it lives, files are created as the system would leave them open to all where a creation mask
// applies (umask 0 on POSIX; nothing on Windows, whose files take their folder's access list).
class PermissiveCreation {
 public:
  PermissiveCreation();
  ~PermissiveCreation();
  PermissiveCreation(const PermissiveCreation&) = delete;
  PermissiveCreation& operator=(const PermissiveCreation&) = delete;

 private:
  unsigned before_ = 0;
};

}  // namespace quorvel::testing
