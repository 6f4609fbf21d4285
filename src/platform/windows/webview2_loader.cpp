#include "platform/windows/webview2_loader.h"

#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "base/path_text.h"
#include "base/windows/text.h"

namespace quorvel::platform::win32 {

namespace {

// The runtime's product id with the system's updater.
constexpr const wchar_t* kClientsKey[] = {
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
};
constexpr Hive kHives[] = {Hive::LocalMachine, Hive::CurrentUser};
constexpr const wchar_t* kClientLibrary = L"EmbeddedBrowserWebView.dll";

std::string hive_name(Hive hive) { return hive == Hive::LocalMachine ? "HKLM\\" : "HKCU\\"; }

// Four numbers joined by dots. The version becomes a folder name, so nothing else may pass.
bool is_version(const std::wstring& text) {
  int parts = 1, digits = 0;
  for (wchar_t c : text) {
    if (c == L'.') {
      if (digits == 0) return false;
      ++parts;
      digits = 0;
    } else if (c >= L'0' && c <= L'9' && digits < 9) {
      ++digits;
    } else {
      return false;
    }
  }
  return parts == 4 && digits > 0;
}

}  // namespace

Result<Runtime> find_runtime(RuntimeSources& sources) {
  std::vector<std::string> looked;
  std::vector<std::filesystem::path> tried;
  const auto standard = sources.program_files_x86();
  for (std::size_t i = 0; i < std::size(kHives); ++i) {
    const std::string key = hive_name(kHives[i]) + windows::narrow(kClientsKey[i]);
    const auto version = sources.read(kHives[i], kClientsKey[i], L"pv");
    if (!version) {
      looked.push_back(key + " (pv): missing");
      continue;
    }
    // An uninstalled runtime leaves its key behind with this version.
    if (*version == L"0.0.0.0" || !is_version(*version)) {
      looked.push_back(key + " (pv): \"" + windows::narrow(*version) + "\" is no installed version");
      continue;
    }
    looked.push_back(key + " (pv): " + windows::narrow(*version));
    std::vector<std::filesystem::path> folders;
    if (auto location = sources.read(kHives[i], kClientsKey[i], L"location"); location && !location->empty()) {
      const std::filesystem::path folder(*location);
      if (folder.is_absolute()) folders.push_back(folder);
    }
    if (standard) folders.push_back(*standard / L"Microsoft" / L"EdgeWebView" / L"Application");
    for (const auto& folder : folders) {
      const auto client = folder / *version / L"EBWebView" / L"x64" / kClientLibrary;
      if (std::find(tried.begin(), tried.end(), client) != tried.end()) continue;
      tried.push_back(client);
      if (sources.file_exists(client)) return Runtime{*version, client};
    }
  }
  std::string text = "WebView2 runtime not found: looked for ";
  for (std::size_t i = 0; i < looked.size(); ++i) text += (i ? "; " : "") + looked[i];
  if (tried.empty()) {
    text += "; no EmbeddedBrowserWebView.dll to look for";
  } else {
    for (const auto& client : tried) text += "; no " + utf8(client);
  }
  return fail(text);
}

std::optional<std::wstring> SystemRuntimeSources::read(Hive hive, const std::wstring& key, const std::wstring& value) {
  HKEY root = hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  DWORD bytes = 0;
  const DWORD flags = RRF_RT_REG_SZ;
  if (RegGetValueW(root, key.c_str(), value.c_str(), flags, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return {};
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegGetValueW(root, key.c_str(), value.c_str(), flags, nullptr, text.data(), &bytes) != ERROR_SUCCESS) return {};
  text.resize(wcsnlen(text.c_str(), text.size()));
  return text;
}

bool SystemRuntimeSources::file_exists(const std::filesystem::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::filesystem::path> SystemRuntimeSources::program_files_x86() {
  PWSTR folder = nullptr;
  std::optional<std::filesystem::path> path;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramFilesX86, 0, nullptr, &folder))) path = std::filesystem::path(folder);
  CoTaskMemFree(folder);
  return path;
}

Result<> create_environment(const Runtime& runtime, const std::filesystem::path& user_data,
                            webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // The client's own dependencies lie beside it. It stays loaded for the life of the process.
  HMODULE client = LoadLibraryExW(runtime.client.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!client) return windows::last_error("Could not load the WebView2 runtime " + utf8(runtime.client));
  // checkRunningInstance, the runtime's kind (0: installed), the profile folder, the options (none)
  // and the handler.
  using Create = HRESULT(STDMETHODCALLTYPE*)(bool, int, PCWSTR, IUnknown*,
                                            webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
  auto create = reinterpret_cast<Create>(
      reinterpret_cast<void*>(GetProcAddress(client, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!create) return windows::last_error("The WebView2 runtime " + utf8(runtime.client) + " cannot create an environment");
  if (const HRESULT result = create(true, 0, user_data.c_str(), nullptr, handler); FAILED(result))
    return fail("Could not start the WebView2 runtime: " + windows::error_text(static_cast<DWORD>(result)));
  return {};
}

}  // namespace quorvel::platform::win32
