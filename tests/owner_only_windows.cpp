/*
 * Judges and changes access through Windows access lists, where POSIX would use modes. owner_only
 * walks a path's list and compares each entry with the SID from current_user(); open_to_everyone
 * merges a read entry for all users into the existing list. access_can_be_narrowed tries a change
 * on a temporary file and remembers the answer. Lists and descriptors handed out by the system are
 * released with LocalFree, in most places through a unique_ptr.
 */
#include "owner_only.h"

#include <windows.h>

#include <aclapi.h>
#include <sddl.h>

#include <memory>
#include <string>
#include <vector>

namespace quorvel::testing {

namespace fs = std::filesystem;

namespace {

std::vector<BYTE> current_user() {
  HANDLE token = nullptr;
  OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
  DWORD size = 0;
  // The first call only reports the size needed; the second fills the buffer.
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
  CloseHandle(token);
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  // The SID points into the token buffer, which ends with this function, so its bytes are copied
  // out.
  std::vector<BYTE> out(GetLengthSid(sid));
  CopySid(static_cast<DWORD>(out.size()), out.data(), sid);
  return out;
}

std::string sid_text(PSID sid) {
  wchar_t* text = nullptr;
  if (!ConvertSidToStringSidW(sid, &text)) return "?";
  std::wstring wide(text);
  LocalFree(text);
  return std::string(wide.begin(), wide.end());  // SIDs are ASCII
}

}  // namespace

::testing::AssertionResult owner_only(const fs::path& path, bool) {
  // The folder flag makes no difference here, since the same entries are accepted for files and
  // folders.
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return ::testing::AssertionFailure() << "no access list for " << path;
  // dacl points into the descriptor, so the descriptor must live until the last entry has been
  // read.
  std::unique_ptr<void, decltype(&LocalFree)> owned(descriptor, &LocalFree);
  // A missing list lets everyone in, while a list with no entries lets nobody in; the latter fails
  // further down because the user is not granted access.
  if (!dacl) return ::testing::AssertionFailure() << path << " has no access list: open to everyone";
  auto user = current_user();
  bool user_granted = false;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    GetAce(dacl, i, &ace);
    const auto* header = static_cast<ACE_HEADER*>(ace);
    // Inherit-only entries apply to a folder's children and not to the folder itself, and a deny
    // entry grants nothing.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE)) continue;
    // The SID lies inside the entry, starting at this field, so its address serves as the SID
    // pointer.
    const PSID sid = &static_cast<ACCESS_ALLOWED_ACE*>(ace)->SidStart;
    if (EqualSid(sid, user.data())) {
      user_granted = true;
      continue;
    }
    if (IsWellKnownSid(sid, WinLocalSystemSid) || IsWellKnownSid(sid, WinBuiltinAdministratorsSid)) continue;
    return ::testing::AssertionFailure() << path << " grants access to " << sid_text(sid);
  }
  if (!user_granted) return ::testing::AssertionFailure() << path << " does not grant the user access";
  return ::testing::AssertionSuccess();
}

void open_to_everyone(const fs::path& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_EQ(GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                  nullptr, &descriptor),
            static_cast<DWORD>(ERROR_SUCCESS));
  std::unique_ptr<void, decltype(&LocalFree)> owned(descriptor, &LocalFree);
  wchar_t everyone[] = L"S-1-1-0";
  PSID world = nullptr;
  ASSERT_TRUE(ConvertStringSidToSidW(everyone, &world));
  std::unique_ptr<void, decltype(&LocalFree)> owned_world(world, &LocalFree);
  EXPLICIT_ACCESS_W entry{};
  entry.grfAccessPermissions = GENERIC_READ | GENERIC_EXECUTE;
  // GRANT_ACCESS adds to the rights already in the list, so the user's own entries stay.
  entry.grfAccessMode = GRANT_ACCESS;
  // For a folder the entry passes on to files and folders inside it.
  entry.grfInheritance = fs::is_directory(path) ? SUB_CONTAINERS_AND_OBJECTS_INHERIT : NO_INHERITANCE;
  entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  // With TRUSTEE_IS_SID this field carries a SID pointer in spite of its string type.
  entry.Trustee.ptstrName = static_cast<wchar_t*>(world);
  PACL wider = nullptr;
  ASSERT_EQ(SetEntriesInAclW(1, &entry, dacl, &wider), static_cast<DWORD>(ERROR_SUCCESS));
  std::unique_ptr<void, decltype(&LocalFree)> owned_wider(wider, &LocalFree);
  ASSERT_EQ(SetNamedSecurityInfoW(const_cast<wchar_t*>(path.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                  nullptr, nullptr, wider, nullptr),
            static_cast<DWORD>(ERROR_SUCCESS));
}

bool access_can_be_narrowed() {
  // Runs the probe once per process. It creates a file without a list of its own, sets one that
  // names only the system account, and reads back what the file then has.
  static const bool applied = [] {
    wchar_t folder[MAX_PATH + 1];
    GetTempPathW(MAX_PATH + 1, folder);
    // The process id keeps test programs running at the same time from using the same file.
    const fs::path probe = fs::path(folder) / ("quorvel-access-probe-" + std::to_string(GetCurrentProcessId()));
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    // The text describes a protected list, which takes nothing from the folder, with a single
    // entry: full access for the system account.
    ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;SY)", SDDL_REVISION_1, &descriptor, nullptr);
    std::unique_ptr<void, decltype(&LocalFree)> owned(descriptor, &LocalFree);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    SetNamedSecurityInfoW(const_cast<wchar_t*>(probe.c_str()), SE_FILE_OBJECT,
                          DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr, dacl, nullptr);
    PACL now = nullptr;
    PSECURITY_DESCRIPTOR read_back = nullptr;
    GetNamedSecurityInfoW(probe.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &now, nullptr,
                          &read_back);
    // One entry means that the new list took hold. The user can still read and reset the list,
    // because a file's owner keeps that right.
    const bool only_system = now && now->AceCount == 1;
    LocalFree(read_back);
    // Back to a list that lets this user delete it.
    SetNamedSecurityInfoW(const_cast<wchar_t*>(probe.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                          nullptr, nullptr, nullptr);
    DeleteFileW(probe.c_str());
    return only_system;
  }();
  return applied;
}

PermissiveCreation::PermissiveCreation() = default;
PermissiveCreation::~PermissiveCreation() = default;

}  // namespace quorvel::testing
