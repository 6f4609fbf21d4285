#include "platform/windows/webview2_loader.h"

#include <algorithm>
#include <array>
#include <cwctype>
#include <memory>
#include <regex>
#include <vector>

#include "base/windows/text.h"

namespace quorvel::platform::win32 {

namespace {

using webview2::ICoreWebView2Environment;
using windows::narrow;

// The product ids under which each channel registers with the updater, most stable first: the
// WebView2 Runtime, then the browser's Beta, Dev and Canary channels, which carry the client too.
constexpr const wchar_t* kChannels[] = {
    L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}",
    L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
    L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}",
    L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}",
};
constexpr Hive kHives[] = {Hive::LocalMachine, Hive::CurrentUser};
constexpr const wchar_t* kClientStateKey = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";
constexpr const wchar_t* kFolderValue = L"EBWebView";
constexpr const wchar_t* kFixedFolderVariable = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
constexpr const wchar_t* kUserDataVariable = L"WEBVIEW2_USER_DATA_FOLDER";
// Either, set to 1, has the least stable channel looked for first; the second is the newer name.
constexpr const wchar_t* kChannelOrderVariables[] = {L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",
                                                     L"WEBVIEW2_CHANNEL_SEARCH_KIND"};

using Version = std::array<unsigned long, 4>;

// Four numbers joined by dots. The version names a folder, so nothing else may pass.
std::optional<Version> parse_version(const std::wstring& text) {
  Version version{};
  std::size_t part = 0, digits = 0;
  for (wchar_t c : text) {
    if (c == L'.') {
      if (digits == 0 || ++part == version.size()) return std::nullopt;
      digits = 0;
    } else if (c >= L'0' && c <= L'9' && digits < 9) {
      version[part] = version[part] * 10 + static_cast<unsigned long>(c - L'0');
      ++digits;
    } else {
      return std::nullopt;
    }
  }
  if (part != version.size() - 1 || digits == 0) return std::nullopt;
  return version;
}

bool too_old(const Version& version) { return version < *parse_version(kOldestRuntime); }

// Paths come from the registry and the environment, and may hold what UTF-8 cannot say.
std::string shown(const std::filesystem::path& path) { return narrow(path.native()); }

std::filesystem::path client_in(const std::filesystem::path& folder) {
  return folder / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll";
}

// What the search has looked at, for the failure that names it all.
struct Findings {
  std::vector<std::string> lines;
  bool old = false;  // a runtime was there, too old to use

  Result<Runtime> failure(const std::string& order) const {
    std::string out = old ? "WebView2 runtime too old: " + narrow(kOldestRuntime) + " or later is needed; "
                          : std::string("WebView2 runtime not found: ");
    out += "looked for " + order;
    for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "; " : "") + lines[i];
    return fail(out);
  }
};

// The version folder one channel registered for one hive, if it holds a client new enough.
std::optional<Runtime> registered(RuntimeSources& sources, Hive hive, const wchar_t* channel, Findings& findings) {
  const std::wstring key = std::wstring(kClientStateKey) + channel;
  const std::string name =
      std::string(hive == Hive::LocalMachine ? "HKLM\\" : "HKCU\\") + narrow(key) + " (" + narrow(kFolderValue) + ")";
  const auto value = sources.read(hive, key, kFolderValue);
  if (!value) {
    findings.lines.push_back(name + ": missing");
    return std::nullopt;
  }
  const std::filesystem::path folder(*value);
  if (!folder.is_absolute()) {
    findings.lines.push_back(name + ": \"" + narrow(*value) + "\" is no absolute folder");
    return std::nullopt;
  }
  const std::wstring last = folder.filename().empty() ? folder.parent_path().filename() : folder.filename();
  const auto version = parse_version(last);
  if (!version) {
    findings.lines.push_back(name + ": " + shown(folder) + " names no version folder");
    return std::nullopt;
  }
  if (too_old(*version)) {
    findings.old = true;
    findings.lines.push_back(name + ": " + shown(folder) + ", version " + narrow(last) + ", older than " +
                             narrow(kOldestRuntime));
    return std::nullopt;
  }
  const auto client = client_in(folder);
  if (!sources.file_exists(client)) {
    findings.lines.push_back(name + ": " + shown(folder) + ", without " + shown(client));
    return std::nullopt;
  }
  return Runtime{.version = last, .folder = folder, .client = client};
}

// The runtime the variable names, which is used or nothing is: the installed ones are not looked at.
Result<Runtime> fixed(RuntimeSources& sources, const std::wstring& value) {
  const std::string named = narrow(kFixedFolderVariable) + "=" + narrow(value);
  std::filesystem::path folder(value);
  if (folder.is_relative()) {
    const auto base = sources.executable_folder();
    if (!base)
      return fail("WebView2 runtime not found: " + named + " is relative, and the program's folder is unknown");
    folder = *base / folder;
  }
  folder = folder.lexically_normal();
  // A browser's own folder: the runtime refuses it.
  std::wstring lower = folder.wstring() + L"\\";
  std::transform(lower.begin(), lower.end(), lower.begin(), [](wchar_t c) { return std::towlower(c); });
  if (lower.find(L"\\edge\\application\\") != std::wstring::npos)
    return fail("WebView2 runtime not found: " + named + " names " + shown(folder) +
                ", a folder of the Edge browser, from which WebView2 does not run");
  // The folder's name says its version when it carries one (a version folder, or a cabinet's folder
  // named after it); a runtime that does not say is taken as it is.
  std::wstring version;
  static const std::wregex four_numbers(LR"((\d{1,9})\.(\d{1,9})\.(\d{1,9})\.(\d{1,9}))");
  const std::wstring name = folder.filename().wstring();
  if (std::wsmatch found; std::regex_search(name, found, four_numbers)) version = found.str();
  if (!version.empty() && too_old(*parse_version(version)))
    return fail("WebView2 runtime too old: " + narrow(kOldestRuntime) + " or later is needed; " + named +
                " names version " + narrow(version));
  const auto client = client_in(folder);
  if (!sources.file_exists(client)) return fail("WebView2 runtime not found: " + named + ": no " + shown(client));
  return Runtime{.version = version, .folder = folder, .client = client, .fixed = true};
}

}  // namespace

Result<Runtime> find_runtime(RuntimeSources& sources) {
  if (auto folder = sources.variable(kFixedFolderVariable)) return fixed(sources, *folder);

  std::vector<const wchar_t*> channels(std::begin(kChannels), std::end(kChannels));
  std::string order = "the most stable channel first: ";
  for (const wchar_t* variable : kChannelOrderVariables) {
    if (sources.variable(variable) == L"1") {
      std::reverse(channels.begin(), channels.end());
      order = "the least stable channel first, as " + narrow(variable) + "=1 asks: ";
      break;
    }
  }
  Findings findings;
  for (const wchar_t* channel : channels)
    for (Hive hive : kHives)
      if (auto runtime = registered(sources, hive, channel, findings)) return *runtime;
  return findings.failure(order);
}

std::filesystem::path user_data_folder(RuntimeSources& sources, const std::filesystem::path& ours) {
  const auto value = sources.variable(kUserDataVariable);
  if (!value) return ours;
  std::filesystem::path folder(*value);
  if (const auto base = sources.executable_folder(); folder.is_relative() && base) folder = *base / folder;
  return folder;
}

std::optional<std::wstring> SystemRuntimeSources::read(Hive hive, const std::wstring& key, const std::wstring& value) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, key.c_str(), 0,
                    KEY_QUERY_VALUE | KEY_WOW64_32KEY, &opened) != ERROR_SUCCESS)
    return std::nullopt;
  std::optional<std::wstring> out;
  DWORD bytes = 0;
  if (RegGetValueW(opened, nullptr, value.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes) == ERROR_SUCCESS) {
    std::wstring read(bytes / sizeof(wchar_t) + 1, L'\0');
    bytes = static_cast<DWORD>(read.size() * sizeof(wchar_t));
    if (RegGetValueW(opened, nullptr, value.c_str(), RRF_RT_REG_SZ, nullptr, read.data(), &bytes) == ERROR_SUCCESS) {
      read.resize(wcsnlen(read.c_str(), read.size()));
      out = std::move(read);
    }
  }
  RegCloseKey(opened);
  return out;
}

bool SystemRuntimeSources::file_exists(const std::filesystem::path& file) {
  const DWORD attributes = GetFileAttributesW(file.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::wstring> SystemRuntimeSources::variable(const std::wstring& name) {
  std::wstring value(256, L'\0');
  for (;;) {
    const DWORD length = GetEnvironmentVariableW(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) return std::nullopt;  // unset, or set to nothing
    if (length < value.size()) {
      value.resize(length);
      return value;
    }
    value.resize(length);  // too small: length counts the terminator
  }
}

std::optional<std::filesystem::path> SystemRuntimeSources::executable_folder() {
  std::wstring file(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, file.data(), static_cast<DWORD>(file.size()));
    if (length == 0) return std::nullopt;
    if (length < file.size()) return std::filesystem::path(file.substr(0, length)).parent_path();
    file.resize(file.size() * 2);
  }
}

Result<CreateEnvironment> load_client(const Runtime& runtime, const std::filesystem::path& user_data) {
  // The client's own dependencies lie beside it. It stays loaded for the life of the process.
  HMODULE client = LoadLibraryExW(runtime.client.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!client) return windows::last_error("Could not load the WebView2 runtime " + shown(runtime.client));
  // Whether to hand over to a runtime already running on this folder, the runtime's kind (0
  // installed, 1 fixed-version), the user data folder, the options (none) and the handler.
  using Create = HRESULT(STDMETHODCALLTYPE*)(bool, int, PCWSTR, IUnknown*, EnvironmentHandler*);
  auto create = reinterpret_cast<Create>(
      reinterpret_cast<void*>(GetProcAddress(client, "CreateWebViewEnvironmentWithOptionsInternal")));
  if (!create)
    return windows::last_error("The WebView2 runtime " + shown(runtime.client) + " cannot create an environment");
  return CreateEnvironment([create, kind = runtime.fixed ? 1 : 0, user_data](EnvironmentHandler* handler) {
    return create(true, kind, user_data.empty() ? nullptr : user_data.c_str(), nullptr, handler);
  });
}

namespace {

using EnvironmentDone = Callback<EnvironmentHandler, HRESULT, ICoreWebView2Environment*>;

struct Creation {
  CreateEnvironment create;
  std::function<void(Result<Com<ICoreWebView2Environment>>)> done;
  std::string first_failure;  // of the first request, once it has failed
  bool finished = false;      // done has run: later answers are dropped
};

std::string failure_text(HRESULT result) { return windows::error_text(static_cast<DWORD>(result)); }

void request(const std::shared_ptr<Creation>& creation);

void finish(const std::shared_ptr<Creation>& creation, Result<Com<ICoreWebView2Environment>> outcome) {
  if (creation->finished) return;
  creation->finished = true;
  creation->done(std::move(outcome));
}

// A failed request is made once more: a runtime being updated may be gone for the moment.
void failed(const std::shared_ptr<Creation>& creation, const std::string& why) {
  if (creation->finished) return;
  if (creation->first_failure.empty()) {
    creation->first_failure = why;
    return request(creation);
  }
  finish(creation, fail("Could not start the WebView2 runtime: " + creation->first_failure + "; again: " + why));
}

void request(const std::shared_ptr<Creation>& creation) {
  auto handler = EnvironmentDone::make([creation](HRESULT result, ICoreWebView2Environment* raw) -> HRESULT {
    if (FAILED(result) || !raw) {
      failed(creation, FAILED(result) ? failure_text(result) : "it answered no environment");
      return S_OK;
    }
    // What the runtime answered is used only as the interface it says it is.
    Com<ICoreWebView2Environment> environment;
    const HRESULT asked =
        raw->QueryInterface(ICoreWebView2Environment::iid, reinterpret_cast<void**>(environment.put()));
    if (FAILED(asked) || !environment)
      finish(creation, fail("The WebView2 runtime's environment is no ICoreWebView2Environment: " +
                            failure_text(FAILED(asked) ? asked : E_NOINTERFACE)));
    else
      finish(creation, std::move(environment));
    return S_OK;
  });
  if (const HRESULT refused = creation->create(handler.get()); FAILED(refused)) failed(creation, failure_text(refused));
}

}  // namespace

void create_environment(CreateEnvironment create, std::function<void(Result<Com<ICoreWebView2Environment>>)> done) {
  request(std::make_shared<Creation>(Creation{std::move(create), std::move(done), {}, false}));
}

}  // namespace quorvel::platform::win32
