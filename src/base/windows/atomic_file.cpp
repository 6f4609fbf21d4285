// The file layer on Windows: wide calls throughout, and "the owner's alone" as a protected access
// list that grants the current user (and the system's own accounts) and nobody else.
#include "base/atomic_file.h"

#include <windows.h>

#include <aclapi.h>
#include <fcntl.h>
#include <io.h>
#include <sddl.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <memory>
#include <utility>
#include <vector>

#include "base/path_text.h"
#include "base/sealing.h"
#include "base/temporary_names.h"
#include "base/windows/text.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using windows::error_text;
using windows::narrow;

// A running program that an update moved aside; it goes at the next replacement, once it has ended.
constexpr std::string_view aside_suffix = ".old";

std::error_code win32_error(DWORD code) { return {static_cast<int>(code), std::system_category()}; }
std::error_code last_win32_error() { return win32_error(GetLastError()); }

// The system's own words for a Win32 code; the C++ library's for the others.
std::string message(const std::error_code& ec) {
  if (ec.category() == std::system_category()) return error_text(static_cast<DWORD>(ec.value()));
  return ec.message();
}

class Handle {
 public:
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() {
    if (valid()) {
      const DWORD saved = GetLastError();
      CloseHandle(handle_);
      SetLastError(saved);
    }
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return handle_; }
  HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }

 private:
  HANDLE handle_;
};

struct LocalFreer {
  void operator()(void* memory) const { LocalFree(memory); }
};
template <class T>
using LocalMemory = std::unique_ptr<T, LocalFreer>;

// ---- who may read a file ----

// The user this process runs as; empty when the token cannot be read.
const std::vector<BYTE>& current_user() {
  static const std::vector<BYTE> sid = [] {
    std::vector<BYTE> out;
    HANDLE raw = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &raw)) return out;
    const Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return out;
    const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
    out.resize(GetLengthSid(user));
    CopySid(static_cast<DWORD>(out.size()), out.data(), user);
    return out;
  }();
  return sid;
}

bool is_current_user(PSID sid) {
  const auto& user = current_user();
  return !user.empty() && sid && EqualSid(sid, const_cast<BYTE*>(user.data()));
}

// The user, and the accounts that can take any file anyway: the system and the administrators.
bool is_trusted(PSID sid) {
  return is_current_user(sid) || IsWellKnownSid(sid, WinLocalSystemSid) ||
         IsWellKnownSid(sid, WinBuiltinAdministratorsSid) || IsWellKnownSid(sid, WinCreatorOwnerRightsSid);
}

std::string sid_text(PSID sid) {
  wchar_t name[256];
  wchar_t domain[256];
  DWORD name_size = 256, domain_size = 256;
  SID_NAME_USE use;
  if (LookupAccountSidW(nullptr, sid, name, &name_size, domain, &domain_size, &use)) return narrow(name);
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "an unknown account";
  const LocalMemory<wchar_t> owned(text);
  return narrow(text);
}

// Why the owner and access list do not keep a file to the user alone; empty when they do.
std::string exposure(PSID owner, PACL dacl) {
  if (owner && !is_trusted(owner)) return "belongs to another user (" + sid_text(owner) + ")";
  if (!dacl) return "is open to other users (it has no access list)";
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* raw = nullptr;
    if (!GetAce(dacl, i, &raw)) continue;
    const auto* header = static_cast<const ACE_HEADER*>(raw);
    if (header->AceFlags & INHERIT_ONLY_ACE) continue;  // only for what a folder's children inherit
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
      return "is open to other users (an access entry of kind " + std::to_string(header->AceType) + ")";
    }
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(raw);
    const PSID sid = &allowed->SidStart;
    if (allowed->Mask != 0 && !is_trusted(sid)) return "is open to other users (" + sid_text(sid) + ")";
  }
  return {};
}

// A protected access list for the user, the system and the administrators, inherited by what a
// folder holds; null when the user cannot be told.
LocalMemory<void> owner_only_descriptor(bool folder) {
  const auto& user = current_user();
  if (user.empty()) return nullptr;
  wchar_t* user_text = nullptr;
  if (!ConvertSidToStringSidW(const_cast<BYTE*>(user.data()), &user_text)) return nullptr;
  const LocalMemory<wchar_t> owned(user_text);
  const std::wstring inherit = folder ? L"OICI" : L"";
  const std::wstring sddl = L"D:P(A;" + inherit + L";FA;;;" + user_text + L")(A;" + inherit + L";FA;;;SY)(A;" +
                            inherit + L";FA;;;BA)";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return nullptr;
  return LocalMemory<void>(descriptor);
}

PACL dacl_of(PSECURITY_DESCRIPTOR descriptor) {
  BOOL present = FALSE, defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) || !present) return nullptr;
  return dacl;
}

struct Security {
  LocalMemory<void> descriptor;
  PSID owner = nullptr;
  PACL dacl = nullptr;
};

std::error_code security_of(HANDLE file, Security& out) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD code = GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                                     &out.owner, nullptr, &out.dacl, nullptr, &descriptor);
  if (code != ERROR_SUCCESS) return win32_error(code);
  out.descriptor.reset(descriptor);
  return {};
}

// Gives the user's own file or folder the owner-only list, unless its list already keeps it so.
std::error_code keep_to_owner(HANDLE handle, bool folder) {
  Security security;
  if (auto ec = security_of(handle, security)) return ec;
  if (!is_current_user(security.owner) || exposure(security.owner, security.dacl).empty()) return {};
  const auto descriptor = owner_only_descriptor(folder);
  if (!descriptor) return last_win32_error();
  const DWORD code = SetSecurityInfo(handle, SE_FILE_OBJECT,
                                     DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                     dacl_of(descriptor.get()), nullptr);

  return code == ERROR_SUCCESS ? std::error_code{} : win32_error(code);
}

// ---- writing through a temporary file ----

std::error_code write_all(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return last_win32_error();
    if (written == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(written);
  }
  return {};
}

Result<fs::path> sibling_name(const fs::path& file, Random& random, std::string_view suffix) {
  fs::path name;
  if (auto ec = temporary_names::sibling(file, random, suffix, name)) return fail(message(ec));
  return name;
}

enum class Access { OwnerOnly, Inherited };

// Writes a fresh temporary file beside `file`, flushed to the disk, and hands its path to `commit`,
// which gives it the real name. The temporary file is gone afterwards whatever happened (but for a
// process killed meanwhile).
template <class Commit>
std::error_code write_through_temp(const fs::path& file, std::string_view bytes, Random& random,
                                   Commit commit, Access access = Access::OwnerOnly) {
  LocalMemory<void> descriptor;
  if (access == Access::OwnerOnly) {
    descriptor = owner_only_descriptor(false);
    if (!descriptor) return last_win32_error();
  }
  SECURITY_ATTRIBUTES attributes{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                 .lpSecurityDescriptor = descriptor.get(),
                                 .bInheritHandle = FALSE};
  constexpr int attempts = 8;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    auto temp = sibling_name(file, random, temporary_names::write_suffix);
    if (!temp) return std::make_error_code(std::errc::io_error);
    Handle handle(CreateFileW(temp->c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_EXISTS || code == ERROR_ALREADY_EXISTS) continue;  // another writer's file
      return win32_error(code);
    }
    std::error_code ec = write_all(handle.get(), bytes);
    // Without this a crash soon after the rename can leave the real name on an empty file.
    if (!ec && !FlushFileBuffers(handle.get())) ec = last_win32_error();
    if (!ec && !CloseHandle(handle.release())) ec = last_win32_error();
    if (!ec) ec = commit(*temp);
    DeleteFileW(temp->c_str());
    return ec;
  }
  return std::make_error_code(std::errc::file_exists);
}

// The new name reaches the disk before the call returns.
std::error_code move_over(const fs::path& from, const fs::path& to) {
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
  return last_win32_error();
}

// Old program files that earlier updates moved aside; those whose programs have ended can go.
void remove_moved_aside(const fs::path& file) {
  for (const fs::path& aside : temporary_names::siblings_of(file, aside_suffix)) {
    SetFileAttributesW(aside.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(aside.c_str());  // still running: it stays for the next time
  }
}

}  // namespace

Result<> replace_file(const fs::path& file, std::string_view bytes, Random& random) {
  const auto ec = write_through_temp(file, bytes, random, [&](const fs::path& temp) { return move_over(temp, file); });
  if (ec) return fail(message(ec));
  return {};
}

Result<> replace_executable(const fs::path& file, std::string_view bytes, Random& random) {
  remove_moved_aside(file);
  const auto ec = write_through_temp(
      file, bytes, random,
      [&](const fs::path& temp) -> std::error_code {
        const auto replaced = move_over(temp, file);
        if (replaced != std::error_code(ERROR_ACCESS_DENIED, std::system_category()) &&
            replaced != std::error_code(ERROR_SHARING_VIOLATION, std::system_category()))
          return replaced;
        // A running program's file cannot be replaced, but it can be renamed: it goes aside, hidden,
        // and keeps running from there.
        auto aside = sibling_name(file, random, aside_suffix);
        if (!aside || !MoveFileExW(file.c_str(), aside->c_str(), MOVEFILE_WRITE_THROUGH)) return replaced;
        SetFileAttributesW(aside->c_str(), FILE_ATTRIBUTE_HIDDEN);
        if (!MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH)) {
          const auto failed = last_win32_error();
          SetFileAttributesW(aside->c_str(), FILE_ATTRIBUTE_NORMAL);
          MoveFileExW(aside->c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH);
          return failed;
        }
        return {};
      },
      Access::Inherited);
  if (ec) return fail(message(ec));
  return {};
}

std::error_code create_new_file(const fs::path& file, std::string_view bytes, Random& random) {
  // Without MOVEFILE_REPLACE_EXISTING the move refuses a name that is taken.
  return write_through_temp(file, bytes, random, [&](const fs::path& temp) -> std::error_code {
    if (MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_WRITE_THROUGH)) return {};
    const DWORD code = GetLastError();
    if (code == ERROR_ALREADY_EXISTS || code == ERROR_FILE_EXISTS) return std::make_error_code(std::errc::file_exists);
    return win32_error(code);
  });
}

namespace {

// Appends everything left to read. A key may pass through the buffer: no copy of it stays behind.
std::error_code read_to_end(HANDLE file, std::string& text) {
  std::array<char, 4096> chunk{};
  std::error_code ec;
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file, chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr)) {
      if (GetLastError() != ERROR_BROKEN_PIPE) ec = last_win32_error();
      break;
    }
    if (n == 0) break;
    text.append(chunk.data(), n);
  }
  sealing::wipe(chunk.data(), chunk.size());
  return ec;
}

bool is_missing(DWORD code) { return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND; }

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

Result<std::optional<std::string>> read_whole_file(const fs::path& file) {
  // Backup semantics opens a folder too, so that one is told apart from an unreadable file.
  const Handle handle(CreateFileW(file.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) {
    const DWORD code = GetLastError();
    if (is_missing(code)) return std::nullopt;
    return fail(error_text(code));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileInformationByHandle(handle.get(), &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return fail(std::make_error_code(std::errc::is_a_directory).message());
  std::string text;
  if (const auto failed = read_to_end(handle.get(), text)) return fail(message(failed));
  return text;
}

std::size_t remove_leftover_temporaries(const fs::path& file) {
  std::size_t removed = 0;
  for (const fs::path& leftover : temporary_names::siblings_of(file, temporary_names::write_suffix)) {
    if (DeleteFileW(leftover.c_str())) ++removed;
  }
  return removed;
}

Result<OwnerOnlyFile> read_owner_only_file(const fs::path& file) {
  // The link itself is opened, never what it points to.
  const Handle handle(CreateFileW(file.c_str(), GENERIC_READ | READ_CONTROL, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.valid()) {
    const DWORD code = GetLastError();
    if (is_missing(code)) return OwnerOnlyFile{};
    return fail(error_text(code));
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return fail(message(last_win32_error()));
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return OwnerOnlyFile{.bytes = std::nullopt, .exposed = "is a link (a reparse point)"};
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return fail(std::make_error_code(std::errc::is_a_directory).message());
  if (GetFileType(handle.get()) != FILE_TYPE_DISK) return fail("not a regular file");
  Security security;
  if (auto ec = security_of(handle.get(), security)) return fail(message(ec));
  if (auto why = exposure(security.owner, security.dacl); !why.empty())
    return OwnerOnlyFile{.bytes = std::nullopt, .exposed = std::move(why)};

  std::string text;
  if (const auto failed = read_to_end(handle.get(), text)) return fail(message(failed));
  return OwnerOnlyFile{.bytes = std::move(text), .exposed = {}};
}

Result<> create_owner_only_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  const auto open = [&](DWORD rights) {
    return CreateFileW(folder.c_str(), rights, share_all, nullptr, OPEN_EXISTING,
                       FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  };
  HANDLE raw = open(READ_CONTROL | WRITE_DAC);
  if (raw == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) raw = open(READ_CONTROL);
  const Handle handle(raw);
  if (!handle.valid()) return fail(message(last_win32_error()));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle.get(), &info)) return fail(message(last_win32_error()));
  // A link or junction the user put there: what it points to is not ours to change.
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    return {};
  if (auto failed = keep_to_owner(handle.get(), true)) return fail(message(failed));
  return {};
}

Result<bool> create_new_owner_only_folder(const fs::path& folder) {
  const auto descriptor = owner_only_descriptor(true);
  if (!descriptor) return fail(message(last_win32_error()));
  SECURITY_ATTRIBUTES attributes{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                 .lpSecurityDescriptor = descriptor.get(),
                                 .bInheritHandle = FALSE};
  if (CreateDirectoryW(folder.c_str(), &attributes)) return true;
  const DWORD code = GetLastError();
  if (code == ERROR_ALREADY_EXISTS) return false;
  return fail(message(win32_error(code)));
}

Result<std::FILE*> open_owner_only_for_append(const fs::path& file) {
  const auto descriptor = owner_only_descriptor(false);
  if (!descriptor) return fail(message(last_win32_error()));
  // Not inheritable: programs started later do not get the handle.
  SECURITY_ATTRIBUTES attributes{.nLength = sizeof(SECURITY_ATTRIBUTES),
                                 .lpSecurityDescriptor = descriptor.get(),
                                 .bInheritHandle = FALSE};
  constexpr DWORD access = FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | READ_CONTROL | SYNCHRONIZE;
  const auto open = [&](DWORD rights) {
    return CreateFileW(file.c_str(), rights, share_all, &attributes, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  };
  HANDLE raw = open(access | WRITE_DAC);
  // Another user's file that we may append to but whose access list is not ours to set.
  if (raw == INVALID_HANDLE_VALUE && GetLastError() == ERROR_ACCESS_DENIED) raw = open(access);
  Handle handle(raw);
  if (!handle.valid()) return fail(message(last_win32_error()));
  // Only a regular file: a device's access list is not ours to set.
  if (GetFileType(handle.get()) == FILE_TYPE_DISK) {
    if (auto failed = keep_to_owner(handle.get(), false)) return fail(message(failed));
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle.get()), _O_APPEND | _O_BINARY);
  if (fd < 0) return fail(std::error_code(errno, std::generic_category()).message());
  handle.release();
  std::FILE* stream = _fdopen(fd, "ab");
  if (!stream) {
    const int saved = errno;
    _close(fd);
    return fail(std::error_code(saved, std::generic_category()).message());
  }
  return stream;
}

}  // namespace quorvel
