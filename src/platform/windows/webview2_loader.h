#pragma once
// Finds the installed WebView2 runtime and starts an environment from it, without the SDK's loader:
// the runtime registers its version with the system's updater, and its client library creates the
// environment.
#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/windows/webview2.h"

namespace quorvel::platform::win32 {

enum class Hive { LocalMachine, CurrentUser };

// What the search reads of the system; a fake in tests.
class RuntimeSources {
 public:
  virtual ~RuntimeSources() = default;
  // A string value; empty when the key or the value is missing or is no string.
  virtual std::optional<std::wstring> read(Hive hive, const std::wstring& key, const std::wstring& value) = 0;
  virtual bool file_exists(const std::filesystem::path& file) = 0;
  // The folder of 32-bit programs, where the runtime installs itself unless the registry says otherwise.
  virtual std::optional<std::filesystem::path> program_files_x86() = 0;
};

// The registry and the file system.
class SystemRuntimeSources : public RuntimeSources {
 public:
  std::optional<std::wstring> read(Hive hive, const std::wstring& key, const std::wstring& value) override;
  bool file_exists(const std::filesystem::path& file) override;
  std::optional<std::filesystem::path> program_files_x86() override;
};

struct Runtime {
  std::wstring version;
  std::filesystem::path client;  // <folder>\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll
};

// The runtime installed for the machine, else the one installed for the user; fails with every key,
// value and file it looked at.
Result<Runtime> find_runtime(RuntimeSources& sources);

// Loads the runtime's client and asks it for an environment whose profile lives in user_data; the
// handler runs later on this thread (which must be a single-threaded COM apartment with a message
// loop) with the environment or why there is none.
Result<> create_environment(const Runtime& runtime, const std::filesystem::path& user_data,
                            webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

}  // namespace quorvel::platform::win32
