#pragma once
// Finds the WebView2 runtime and starts an environment from it, without the SDK's loader, the way
// that loader looks: a fixed-version runtime named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, else the
// version folder each installed channel registers with the system's updater (the stable runtime,
// then Beta, Dev and Canary, or the reverse), for the machine and then for the user. The runtime's
// client library in that folder creates the environment.
#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"
#include "platform/windows/com.h"
#include "platform/windows/webview2.h"

namespace quorvel::platform::win32 {

enum class Hive { LocalMachine, CurrentUser };

// What the search reads of the system; a fake in tests.
class RuntimeSources {
 public:
  virtual ~RuntimeSources() = default;
  // A string value of the registry's 32-bit view, where the updater keeps its keys; none when the key
  // or the value is missing or is no string.
  virtual std::optional<std::wstring> read(Hive hive, const std::wstring& key, const std::wstring& value) = 0;
  virtual bool file_exists(const std::filesystem::path& file) = 0;
  // An environment variable of this process; none when unset or empty.
  virtual std::optional<std::wstring> variable(const std::wstring& name) = 0;
  // Where this program's executable lies, against which relative folders of the variables are taken.
  virtual std::optional<std::filesystem::path> executable_folder() = 0;
};

// The registry, the file system and the process's environment.
class SystemRuntimeSources : public RuntimeSources {
 public:
  std::optional<std::wstring> read(Hive hive, const std::wstring& key, const std::wstring& value) override;
  bool file_exists(const std::filesystem::path& file) override;
  std::optional<std::wstring> variable(const std::wstring& name) override;
  std::optional<std::filesystem::path> executable_folder() override;
};

struct Runtime {
  std::wstring version;          // empty for a fixed-version runtime whose folder does not say it
  std::filesystem::path folder;  // the version folder
  std::filesystem::path client;  // <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll
  bool fixed = false;            // named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, not installed
};

// The oldest runtime the popup runs on.
inline constexpr const wchar_t* kOldestRuntime = L"86.0.616.0";

// The runtime to use; fails naming every variable, key, value and file it looked at and what it found
// there.
Result<Runtime> find_runtime(RuntimeSources& sources);

// The engine's user data folder, inside which it keeps its profile (an EBWebView folder of its own):
// WEBVIEW2_USER_DATA_FOLDER where set, else ours.
std::filesystem::path user_data_folder(RuntimeSources& sources, const std::filesystem::path& ours);

using EnvironmentHandler = webview2::ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler;
// One request to the runtime's client for an environment, answered later through the handler.
using CreateEnvironment = std::function<HRESULT(EnvironmentHandler* handler)>;

// Loads the runtime's client (for the life of the process) and binds its creation to the user data
// folder.
Result<CreateEnvironment> load_client(const Runtime& runtime, const std::filesystem::path& user_data);

// Asks for an environment and runs done once on this thread (a single-threaded COM apartment with a
// message loop) with the environment, asked for its interface, or why there is none: later, or at
// once when the client refuses outright. A request that fails, at once or in its answer, is made
// once more.
void create_environment(CreateEnvironment create,
                        std::function<void(Result<Com<webview2::ICoreWebView2Environment>>)> done);

}  // namespace quorvel::platform::win32
