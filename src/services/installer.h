#pragma once
// Putting a verified update in place: either over the running executable, or by starting the
// downloaded installer and ending the program so that it can replace the files.
//
// Nothing here checks signatures: callers verify the bytes first (minisign.h).
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/platform.h"

namespace quorvel {

struct PendingInstall {
  std::string version;                    // the update's version, for the folder and file names
  std::vector<std::string> program_args;  // this program's own arguments, without its path
};

struct InstallSystem {  // what installing needs from the system; the host fills it from the platform
  std::filesystem::path temp_dir;
  std::filesystem::path executable;        // the running program, replaced on Linux
  std::optional<std::string> system_root;  // SYSTEMROOT, for msiexec
  std::function<Result<>(const std::filesystem::path& file, const std::string& parameters)> start_installer;
  std::function<void()> before_exit;  // may be empty
  std::function<void(int)> exit;      // ends the process; does not return in the program
};

using InstallWay = platform::InstallWay;

// Called only after the signature was verified. ReplaceExecutable answers after the rename; the
// program it puts in place is the verified bytes, or the first program at the top of a verified ZIP
// archive taken from it in memory, never read back from a file. StartInstaller writes into a new
// owner-only folder (create_update_folder) and ends the process through `exit(0)` once the installer
// was started. Failures carry
// the texts callers show: "invalid updater binary format", "binary for the current target not found
// in the archive", a refused archive entry, or the file system's message.
Result<> install_update(InstallWay way, std::string_view bytes, const PendingInstall& update, const InstallSystem& system);

// ---- the pieces, pure where they can be ----

enum class UpdateKind { Zip, Nsis, Msi, Elf };
// By the first bytes; empty for anything else.
std::optional<UpdateKind> update_kind(std::string_view bytes);

enum class InstallMode { BasicUi, Quiet, Passive };
inline constexpr InstallMode configured_install_mode = InstallMode::Passive;

// One argument as the NSIS installer's command line reads it back.
std::string escape_nsis_argument(std::string_view argument);
// One argument inside the Windows Installer's LAUNCHAPPARGS="..." property.
std::string escape_msi_argument(std::string_view argument);

// The whole parameters line for each installer kind (the file itself not included for NSIS).
std::string nsis_parameters(InstallMode mode, const std::vector<std::string>& program_args,
                            const std::vector<std::string>& extra_installer_args = {});
std::string msi_parameters(InstallMode mode, const std::filesystem::path& package,
                           const std::vector<std::string>& program_args,
                           const std::vector<std::string>& extra_installer_args = {});
// "<system root>\System32\msiexec.exe", or "msiexec.exe" when no system root is known.
std::filesystem::path msiexec_path(const std::optional<std::string>& system_root);

// A new folder "<product>-<version>-updater-XXXXXX" in temp_dir (6 random letters and digits, drawn
// again while the name is taken), the current user's alone from its first moment (0700 on POSIX).
Result<std::filesystem::path> create_update_folder(const std::filesystem::path& temp_dir, std::string_view version);

// Unpacks a ZIP archive into folder, which must exist; backslashes in names count as separators. An
// entry whose name is absolute, starts with a drive letter or holds a ".." part, or that is a link or
// another special file, refuses the whole archive before anything is written.
Result<> unpack_zip(std::string_view archive, const std::filesystem::path& folder);

// The first file of folder (in the order the file system lists it) whose extension is "exe" or "msi".
std::optional<std::filesystem::path> find_installer(const std::filesystem::path& folder);

}  // namespace quorvel
