#pragma once
// The files of the current user, and the one place that calls the operating system's file functions
// for them. One body per system: base/posix/atomic_file.cpp and base/windows/atomic_file.cpp, the build
// taking the one of the system its backend is for (QUORVEL_PLATFORM).
//
// Whole-file writes never leave a half-written file under the real name: the bytes go to a temporary
// file beside it (readable by the owner only), reach the disk, and only then take the real name; the
// folder's new entry is flushed to the disk too, so that after a crash or a power loss the file holds
// its old bytes or its new ones. The temporary file is named "." + file name + "." + 16 lower-case
// hexadecimal digits + ".tmp"; one that a killed process left behind is removed by
// remove_leftover_temporaries when the file is next opened.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/random.h"
#include "base/result.h"

namespace quorvel {

// Replaces or creates the file. The folder must exist. Failures carry the operating system's text.
Result<> replace_file(const std::filesystem::path& file, std::string_view bytes, Random& random);

// Replaces or creates a program file the same way, with mode 0755 (a running program may be replaced:
// it keeps its old bytes until it ends).
Result<> replace_executable(const std::filesystem::path& file, std::string_view bytes, Random& random);

// Creates the file only when nothing has that name yet; fails with std::errc::file_exists otherwise.
std::error_code create_new_file(const std::filesystem::path& file, std::string_view bytes, Random& random);

// The whole file; empty when nothing has that name. A folder or an unreadable file fails.
Result<std::optional<std::string>> read_whole_file(const std::filesystem::path& file);

// Deletes the temporary files that interrupted writes of this file left beside it: regular files
// named exactly as the writer names them for this file, nothing else (not another file's, not a
// folder or a link of that name). For the first opening of the file in a process, before any write
// of its own can be under way. Answers how many went; a folder that cannot be listed counts as none.
std::size_t remove_leftover_temporaries(const std::filesystem::path& file);

// A file that must be the current user's alone (a key), read whole without following a symbolic link.
struct OwnerOnlyFile {
  std::optional<std::string> bytes;  // the contents; empty when nothing has that name, or when exposed
  std::string exposed;  // when not empty, why the file is not the user's alone ("is a symbolic link",
                        // "belongs to another user (uid 1001)", "is open to other users (mode 0644)")
};
// A folder, or anything else that is not a regular file, fails, as does a file that cannot be read.
Result<OwnerOnlyFile> read_owner_only_file(const std::filesystem::path& file);

// Creates the folder with any missing parents, then gives the folder itself mode 0700 (owner only),
// whatever the umask and whatever mode it had, when it is the current user's; a symbolic link in its
// place is followed but its target's mode is left alone.
Result<> create_owner_only_folder(const std::filesystem::path& folder);

// Creates the folder only when nothing has that name yet, the current user's alone from its first moment
// (mode 0700 whatever the umask; on Windows an access list of the user, the system and the
// administrators). Answers false when the name is taken; fails with the system's text otherwise.
Result<bool> create_new_owner_only_folder(const std::filesystem::path& folder);

// Opens the file for appending, creating it with mode 0600; an existing regular file of the current
// user with any other mode is set to 0600 (devices and other users' files are left as they are). The
// descriptor is close-on-exec: programs started later do not inherit it. Fails with the system's text.
Result<std::FILE*> open_owner_only_for_append(const std::filesystem::path& file);

}  // namespace quorvel
