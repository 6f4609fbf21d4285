#include "platform/windows/shell.h"

#include <windows.h>
#include <objbase.h>
#include <shellapi.h>

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/path_text.h"
#include "base/text.h"
#include "base/windows/text.h"

namespace quorvel::platform::win32 {

namespace {

// ShellExecuteW answers a number above 32 on success, else one of its own codes.
Result<> shell_result(HINSTANCE answer, std::string_view what) {
  const auto code = reinterpret_cast<INT_PTR>(answer);
  if (code > 32) return {};
  switch (code) {
    case 0: return fail(std::string(what) + ": the system is out of memory or resources");
    case SE_ERR_FNF: return fail(std::string(what) + ": the file was not found");
    case SE_ERR_PNF: return fail(std::string(what) + ": the path was not found");
    case SE_ERR_ACCESSDENIED: return fail(std::string(what) + ": access is denied");
    case SE_ERR_OOM: return fail(std::string(what) + ": not enough memory");
    case SE_ERR_SHARE: return fail(std::string(what) + ": a sharing violation occurred");
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC: return fail(std::string(what) + ": no application is associated with it");
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY: return fail(std::string(what) + ": the DDE transaction failed");
    case SE_ERR_DLLNOTFOUND: return fail(std::string(what) + ": a library it needs was not found");
    default: return fail(std::string(what) + ": the shell answered " + std::to_string(code));
  }
}

// The shell may hand a file to an extension it reaches over COM, so the calling thread (a worker, for
// the installer) needs COM for the call.
class ComForCall {
 public:
  ComForCall() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComForCall() {
    if (initialised_) CoUninitialize();
  }
  ComForCall(const ComForCall&) = delete;
  ComForCall& operator=(const ComForCall&) = delete;

 private:
  bool initialised_;
};

// This process's standard handles, each once, made inheritable so that they can be handed on; a GUI
// process started from the desktop has none.
std::vector<HANDLE> standard_handles() {
  std::vector<HANDLE> handles;
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) continue;
    if (std::find(handles.begin(), handles.end(), handle) != handles.end()) continue;
    if (SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) handles.push_back(handle);
  }
  return handles;
}

// A process attribute list that limits inheritance to `handles`; not ready when there are none.
class InheritOnly {
 public:
  explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
    if (handles_.empty()) return;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    storage_.resize(size);
    auto* list = attributes();
    ready_ = InitializeProcThreadAttributeList(list, 1, 0, &size);
    if (!ready_) return;
    ready_ = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                       handles_.size() * sizeof(HANDLE), nullptr, nullptr);
    if (!ready_) DeleteProcThreadAttributeList(list);
  }
  ~InheritOnly() {
    if (ready_) DeleteProcThreadAttributeList(attributes());
  }
  InheritOnly(const InheritOnly&) = delete;
  InheritOnly& operator=(const InheritOnly&) = delete;

  bool ready() const { return ready_; }
  LPPROC_THREAD_ATTRIBUTE_LIST attributes() {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
  }

 private:
  std::vector<HANDLE> handles_;
  std::vector<std::byte> storage_;
  bool ready_ = false;
};

}  // namespace

std::wstring quote_argument(std::wstring_view arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) return std::wstring(arg);
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count only before a quotation mark: there each is doubled, and one more escapes it.
    out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  // The closing quotation mark must not be escaped by the argument's own trailing backslashes.
  out.append(2 * backslashes, L'\\');
  out += L'"';
  return out;
}

std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& args) {
  // A path holds no quotation mark; the program's name is read up to the closing one, backslashes
  // and all.
  std::wstring line = L"\"" + std::wstring(program) + L"\"";
  for (const auto& arg : args) line += L" " + quote_argument(arg);
  return line;
}

Result<> WindowsShell::open_url(const std::string& url) {
  // The URL is the file the shell opens, unchanged: the scheme's handler gets it on a command line,
  // which a quotation mark or a space in it would split.
  if (auto plain = check_plain_url(url); !plain) return plain;
  const std::wstring target = windows::wide(url);
  ComForCall com;
  return shell_result(ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWNORMAL),
                      "cannot open the URL");
}

Result<> WindowsShell::start_file(const std::filesystem::path& file, const std::vector<std::string>& args) {
  std::vector<std::wstring> wide_args;
  wide_args.reserve(args.size());
  for (const auto& arg : args) wide_args.push_back(windows::wide(arg));
  const std::wstring program = file.wstring();
  std::wstring line = command_line(program, wide_args);
  // The standard handles are handed on and nothing else: the log file, sockets and the instance mutex
  // stay here, whatever else happens to be inheritable.
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  InheritOnly inherit(standard_handles());
  DWORD flags = 0;
  BOOL inherits = FALSE;
  if (inherit.ready()) {
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.StartupInfo.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.StartupInfo.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    startup.lpAttributeList = inherit.attributes();
    flags = EXTENDED_STARTUPINFO_PRESENT;
    inherits = TRUE;
  }
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherits, flags, nullptr, nullptr,
                      &startup.StartupInfo, &process))
    return windows::last_error("cannot start " + utf8(file));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return {};
}

Result<> WindowsShell::start_with_parameters(const std::filesystem::path& file, const std::string& parameters) {
  const std::wstring target = file.wstring();
  const std::wstring line = windows::wide(parameters);
  ComForCall com;
  return shell_result(ShellExecuteW(nullptr, L"open", target.c_str(), line.c_str(), nullptr, SW_SHOW),
                      "cannot start " + utf8(file));
}

}  // namespace quorvel::platform::win32
