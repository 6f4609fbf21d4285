#include "platform/windows/system.h"

#include <windows.h>

#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <memory>
#include <ctime>
#include <thread>
#include <vector>

#include "base/windows/text.h"

namespace quorvel::platform::win32 {

namespace {

Result<std::filesystem::path> known_folder(REFKNOWNFOLDERID id) {
  wchar_t* path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  std::unique_ptr<wchar_t, decltype(&CoTaskMemFree)> owned(path, &CoTaskMemFree);
  // The core names this failure in its own words ("unknown path"), as where no home is known.
  if (FAILED(result) || !path || !*path) return fail("unknown path");
  return std::filesystem::path(path);
}

}  // namespace

Result<std::filesystem::path> KnownFolderPaths::roaming_data() { return known_folder(FOLDERID_RoamingAppData); }

Result<std::filesystem::path> KnownFolderPaths::local_data() { return known_folder(FOLDERID_LocalAppData); }

std::filesystem::path KnownFolderPaths::temp_dir() {
  wchar_t buffer[MAX_PATH + 2];
  const DWORD length = GetTempPathW(MAX_PATH + 2, buffer);
  if (length == 0 || length > MAX_PATH + 1) return std::filesystem::path(L"C:\\Windows\\Temp");
  return std::filesystem::path(std::wstring(buffer, length));
}

Result<std::filesystem::path> KnownFolderPaths::executable() {
  // A path longer than the buffer comes back cut and with ERROR_INSUFFICIENT_BUFFER: try a larger one.
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return windows::last_error("Could not find the program's file");
    if (length < buffer.size()) return std::filesystem::path(std::wstring(buffer.data(), length));
    if (buffer.size() >= 32768) return fail("Could not find the program's file: the path is too long");
    buffer.resize(buffer.size() * 2);
  }
}

std::optional<std::chrono::seconds> LocalClock::utc_offset(std::chrono::system_clock::time_point t) {
  // The local time read back as if it were UTC, less the time itself.
  const __time64_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  if (_localtime64_s(&local, &seconds) != 0) return std::nullopt;
  const __time64_t as_utc = _mkgmtime64(&local);
  if (as_utc == -1) return std::nullopt;
  return std::chrono::seconds(as_utc - seconds);
}

void ThreadSleeper::sleep_for(std::chrono::milliseconds duration) { std::this_thread::sleep_for(duration); }

std::optional<std::string> WindowsUpdates::system_root() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(L"SYSTEMROOT", buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return std::nullopt;
    if (length < buffer.size()) return windows::narrow(std::wstring_view(buffer.data(), length));
    buffer.resize(length);  // the size needed, with its terminator
  }
}

}  // namespace quorvel::platform::win32
