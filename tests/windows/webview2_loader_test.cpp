// The search for the WebView2 runtime over a registry, files and variables of the test's making, the
// system's sources against Wine's own, and the requests for an environment.
#include "platform/windows/webview2_loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <set>
#include <tuple>
#include <vector>

#include "base/windows/text.h"

namespace quorvel::platform::win32 {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
namespace fs = std::filesystem;
using Values = std::map<std::tuple<Hive, std::wstring, std::wstring>, std::wstring>;
using Variables = std::map<std::wstring, std::wstring>;

const std::wstring kClientState = L"Software\\Microsoft\\EdgeUpdate\\ClientState\\";
const std::wstring kStable = kClientState + L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring kBeta = kClientState + L"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}";
const std::wstring kDev = kClientState + L"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}";
const std::wstring kCanary = kClientState + L"{65C35B14-6C1D-4122-AC46-7148CC9D6497}";
const std::wstring kMachineFolder = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\";
const std::wstring kUserFolder = L"C:\\users\\a\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\";
const std::wstring kBetaFolder = L"C:\\Program Files (x86)\\Microsoft\\Edge Beta\\Application\\";
const std::wstring kClient = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
const fs::path kProgram = L"C:\\Program Files\\Quorvel";

class FakeSources : public RuntimeSources {
 public:
  Values values;
  std::set<fs::path> files;
  Variables variables;
  std::optional<fs::path> program = kProgram;

  std::optional<std::wstring> read(Hive hive, const std::wstring& key, const std::wstring& value) override {
    auto found = values.find({hive, key, value});
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  bool file_exists(const fs::path& file) override { return files.contains(file); }
  std::optional<std::wstring> variable(const std::wstring& name) override {
    auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  }
  std::optional<fs::path> executable_folder() override { return program; }
};

// A version folder registered under a channel's key, and its client on disk (unless `installed` is
// false: the key left behind).
struct Registration {
  Hive hive;
  std::wstring key;
  std::wstring folder;
  bool installed = true;
};

FakeSources sources_with(const std::vector<Registration>& registrations, Variables variables = {}) {
  FakeSources sources;
  for (const auto& r : registrations) {
    sources.values[{r.hive, r.key, L"EBWebView"}] = r.folder;
    if (r.installed) sources.files.insert(fs::path(r.folder) / L"EBWebView" / L"x64" / L"EmbeddedBrowserWebView.dll");
  }
  sources.variables = std::move(variables);
  return sources;
}

TEST(WebView2Runtime, FindsTheRuntimeTheWayTheLoaderLooks) {
  struct Case {
    const char* name;
    std::vector<Registration> registrations;
    Variables variables;
    std::wstring client;  // expected
    std::wstring version;
    bool fixed = false;
  };
  const auto machine = [](std::wstring version) { return kMachineFolder + version; };
  const auto user = [](std::wstring version) { return kUserFolder + version; };
  const Case cases[] = {
      {"installed for the machine", {{Hive::LocalMachine, kStable, machine(L"120.0.2210.91")}}, {},
       machine(L"120.0.2210.91") + kClient, L"120.0.2210.91"},
      {"installed for the user", {{Hive::CurrentUser, kStable, user(L"119.0.1.1")}}, {},
       user(L"119.0.1.1") + kClient, L"119.0.1.1"},
      {"for the machine before for the user",
       {{Hive::CurrentUser, kStable, user(L"121.0.1.1")}, {Hive::LocalMachine, kStable, machine(L"120.0.2210.91")}},
       {}, machine(L"120.0.2210.91") + kClient, L"120.0.2210.91"},
      {"for the user when the machine's key is left behind",
       {{Hive::LocalMachine, kStable, machine(L"120.0.2210.91"), false},
        {Hive::CurrentUser, kStable, user(L"119.0.1.1")}},
       {}, user(L"119.0.1.1") + kClient, L"119.0.1.1"},
      {"the stable runtime for the user before Beta for the machine",
       {{Hive::LocalMachine, kBeta, kBetaFolder + L"122.0.1.0"}, {Hive::CurrentUser, kStable, user(L"119.0.1.1")}}, {},
       user(L"119.0.1.1") + kClient, L"119.0.1.1"},
      {"Beta without a stable runtime", {{Hive::LocalMachine, kBeta, kBetaFolder + L"122.0.1.0"}}, {},
       kBetaFolder + L"122.0.1.0" + kClient, L"122.0.1.0"},
      {"Dev before Canary",
       {{Hive::CurrentUser, kCanary, user(L"124.0.1.0")}, {Hive::CurrentUser, kDev, user(L"123.0.1.0")}}, {},
       user(L"123.0.1.0") + kClient, L"123.0.1.0"},
      {"Canary first when WEBVIEW2_RELEASE_CHANNEL_PREFERENCE is 1",
       {{Hive::LocalMachine, kStable, machine(L"120.0.2210.91")}, {Hive::CurrentUser, kCanary, user(L"124.0.1.0")},
        {Hive::CurrentUser, kDev, user(L"123.0.1.0")}},
       {{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}}, user(L"124.0.1.0") + kClient, L"124.0.1.0"},
      {"Canary first when WEBVIEW2_CHANNEL_SEARCH_KIND is 1",
       {{Hive::LocalMachine, kStable, machine(L"120.0.2210.91")}, {Hive::CurrentUser, kCanary, user(L"124.0.1.0")}},
       {{L"WEBVIEW2_CHANNEL_SEARCH_KIND", L"1"}}, user(L"124.0.1.0") + kClient, L"124.0.1.0"},
      {"the usual order for any other preference",
       {{Hive::LocalMachine, kStable, machine(L"120.0.2210.91")}, {Hive::CurrentUser, kCanary, user(L"124.0.1.0")}},
       {{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"0"}}, machine(L"120.0.2210.91") + kClient, L"120.0.2210.91"},
      {"a newer channel when the stable runtime is too old",
       {{Hive::LocalMachine, kStable, machine(L"85.0.564.44")},
        {Hive::LocalMachine, kBeta, kBetaFolder + L"122.0.1.0"}},
       {}, kBetaFolder + L"122.0.1.0" + kClient, L"122.0.1.0"},
      {"the oldest that runs", {{Hive::LocalMachine, kStable, machine(L"86.0.616.0")}}, {},
       machine(L"86.0.616.0") + kClient, L"86.0.616.0"},
      {"a folder written with a final backslash", {{Hive::LocalMachine, kStable, machine(L"120.0.2210.91\\")}}, {},
       machine(L"120.0.2210.91") + kClient, L"120.0.2210.91"},
      {"a fixed version named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, before any installed one",
       {{Hive::LocalMachine, kStable, machine(L"120.0.2210.91")}, {Hive::LocalMachine, kStable, L"D:\\rt\\121.0.1.2"}},
       {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"D:\\rt\\121.0.1.2"}}, L"D:\\rt\\121.0.1.2" + kClient, L"121.0.1.2",
       true},
      {"a fixed version beside the program, its version in a longer name",
       {{Hive::CurrentUser, kDev,
         kProgram.wstring() + L"\\runtime\\Microsoft.WebView2.FixedVersionRuntime.120.0.2210.91.x64"}},
       {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"runtime\\Microsoft.WebView2.FixedVersionRuntime.120.0.2210.91.x64"}},
       kProgram.wstring() + L"\\runtime\\Microsoft.WebView2.FixedVersionRuntime.120.0.2210.91.x64" + kClient,
       L"120.0.2210.91", true},
      {"a fixed version whose folder does not say which", {{Hive::CurrentUser, kDev, L"D:\\webview"}},
       {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"D:\\webview"}}, L"D:\\webview" + kClient, L"", true},
  };
  for (const Case& c : cases) {
    auto sources = sources_with(c.registrations, c.variables);
    auto runtime = find_runtime(sources);
    ASSERT_TRUE(runtime) << c.name << ": " << runtime.error();
    EXPECT_EQ(runtime->client, fs::path(c.client)) << c.name;
    EXPECT_EQ(runtime->version, c.version) << c.name;
    EXPECT_EQ(runtime->fixed, c.fixed) << c.name;
  }
}

const std::string kStableKeyText =
    "\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5} (EBWebView)";
const std::string kMachineStable = "HKLM" + kStableKeyText;
const std::string kUserStable = "HKCU" + kStableKeyText;

TEST(WebView2Runtime, WithoutOneNamesEveryKeyInTheOrderLookedAt) {
  FakeSources none;
  auto runtime = find_runtime(none);
  ASSERT_FALSE(runtime);
  std::string expected = "WebView2 runtime not found: looked for the most stable channel first: ";
  const char* ids[] = {"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", "{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}",
                       "{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", "{65C35B14-6C1D-4122-AC46-7148CC9D6497}"};
  for (const char* id : ids)
    for (const char* hive : {"HKLM", "HKCU"})
      expected += std::string(expected.back() == ' ' ? "" : "; ") + hive +
                  "\\Software\\Microsoft\\EdgeUpdate\\ClientState\\" + id + " (EBWebView): missing";
  EXPECT_EQ(runtime.error(), expected);

  none.variables = {{L"WEBVIEW2_RELEASE_CHANNEL_PREFERENCE", L"1"}};
  runtime = find_runtime(none);
  ASSERT_FALSE(runtime);
  EXPECT_THAT(runtime.error(), StartsWith("WebView2 runtime not found: looked for the least stable channel first, as "
                                          "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE=1 asks: HKLM\\Software\\Microsoft\\"
                                          "EdgeUpdate\\ClientState\\{65C35B14-6C1D-4122-AC46-7148CC9D6497} "
                                          "(EBWebView): missing; HKCU"));
}

TEST(WebView2Runtime, SaysWhatItFoundWhereNothingRuns) {
  struct Case {
    const char* name;
    std::vector<Registration> registrations;
    Variables variables;
    std::string says;  // part of the failure
  };
  const Case cases[] = {
      {"registered, its client gone", {{Hive::LocalMachine, kStable, kMachineFolder + L"120.0.2210.91", false}}, {},
       kMachineStable + ": C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91, without "
                        "C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\120.0.2210.91\\EBWebView\\x64\\"
                        "EmbeddedBrowserWebView.dll; " +
           kUserStable + ": missing"},
      {"too old", {{Hive::CurrentUser, kStable, kUserFolder + L"85.0.564.44"}}, {},
       "WebView2 runtime too old: 86.0.616.0 or later is needed; looked for the most stable channel first: " +
           kMachineStable + ": missing; " + kUserStable +
           ": C:\\users\\a\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\85.0.564.44, version 85.0.564.44, "
           "older than 86.0.616.0"},
      {"a relative folder", {{Hive::LocalMachine, kStable, L"Application\\120.0.2210.91"}}, {},
       kMachineStable + ": \"Application\\120.0.2210.91\" is no absolute folder"},
      {"the folder above the version", {{Hive::LocalMachine, kStable, kMachineFolder}}, {},
       kMachineStable + ": C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application\\ names no version folder"},
      {"a fixed folder without its client, though one is installed",
       {{Hive::LocalMachine, kStable, kMachineFolder + L"120.0.2210.91"}},
       {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"D:\\rt\\121.0.1.2"}},
       "WebView2 runtime not found: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=D:\\rt\\121.0.1.2: no "
       "D:\\rt\\121.0.1.2\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"},
      {"a fixed folder that is the browser's",
       {{Hive::LocalMachine, kStable, L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\120.0.2210.91"}},
       {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
         L"C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\120.0.2210.91"}},
       "WebView2 runtime not found: WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=C:\\Program Files (x86)\\Microsoft\\Edge\\"
       "Application\\120.0.2210.91 names C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\120.0.2210.91, a "
       "folder of the Edge browser, from which WebView2 does not run"},
      {"a fixed folder too old", {{Hive::LocalMachine, kStable, L"D:\\rt\\85.0.564.44"}},
       {{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", L"D:\\rt\\85.0.564.44"}},
       "WebView2 runtime too old: 86.0.616.0 or later is needed; "
       "WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=D:\\rt\\85.0.564.44 names version 85.0.564.44"},
  };
  for (const Case& c : cases) {
    auto sources = sources_with(c.registrations, c.variables);
    auto runtime = find_runtime(sources);
    ASSERT_FALSE(runtime) << c.name << ": found " << runtime->client.string();
    EXPECT_THAT(runtime.error(), HasSubstr(c.says)) << c.name;
  }
}

TEST(WebView2Runtime, AVersionThatIsNoVersionNamesNoFolder) {
  // The last part of the folder is the version, and nothing but four numbers passes for one.
  for (const wchar_t* bad : {L"120.0.2210", L"120.0.2210.91.1", L"120..2210.91", L"120.0.2210.91 ", L"1.2.3.a",
                             L"1234567890.0.0.1", L"EBWebView"}) {
    auto sources = sources_with({{Hive::LocalMachine, kStable, kMachineFolder + bad}});
    auto runtime = find_runtime(sources);
    ASSERT_FALSE(runtime) << fs::path(bad).string();
    EXPECT_THAT(runtime.error(), HasSubstr(" names no version folder")) << runtime.error();
  }
}

TEST(WebView2Runtime, TheUserDataFolderIsOursUnlessTheVariableNamesOne) {
  const fs::path ours = L"C:\\users\\a\\AppData\\Local\\com.quorvel.desktop";
  struct Case {
    const char* name;
    Variables variables;
    fs::path folder;
  };
  const Case cases[] = {
      {"unset", {}, ours},
      {"an absolute folder", {{L"WEBVIEW2_USER_DATA_FOLDER", L"D:\\profiles\\q"}}, L"D:\\profiles\\q"},
      {"beside the program", {{L"WEBVIEW2_USER_DATA_FOLDER", L"profile"}}, kProgram / L"profile"},
  };
  for (const Case& c : cases) {
    FakeSources sources;
    sources.variables = c.variables;
    EXPECT_EQ(user_data_folder(sources, ours), c.folder) << c.name;
  }
}

// ---- the system's sources ----

// A key of the test's own in both hives, written through one registry view.
class ScratchKeys {
 public:
  explicit ScratchKeys(REGSAM view) : view_(view) {}
  ~ScratchKeys() {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) RegDeleteKeyExW(root, kKey, view_, 0);
  }
  bool write(HKEY root, const wchar_t* value, const std::wstring& data) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(root, kKey, 0, nullptr, 0, KEY_SET_VALUE | view_, nullptr, &key, nullptr) != ERROR_SUCCESS)
      return false;
    const LONG written = RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                                        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    return written == ERROR_SUCCESS;
  }
  static constexpr const wchar_t* kKey = L"Software\\Quorvel\\Tests\\WebView2Loader";

 private:
  REGSAM view_;
};

TEST(SystemRuntimeSources, ReadsTheRegistrysThirtyTwoBitView) {
  SystemRuntimeSources sources;
  {
    ScratchKeys keys(KEY_WOW64_32KEY);
    ASSERT_TRUE(keys.write(HKEY_CURRENT_USER, L"EBWebView", L"C:\\for\\the\\user\\120.0.2210.91"));
    ASSERT_TRUE(keys.write(HKEY_LOCAL_MACHINE, L"EBWebView", L"C:\\for\\the\\machine\\120.0.2210.91"));
    ASSERT_TRUE(keys.write(HKEY_LOCAL_MACHINE, L"empty", L""));
    EXPECT_EQ(sources.read(Hive::CurrentUser, ScratchKeys::kKey, L"EBWebView"), L"C:\\for\\the\\user\\120.0.2210.91");
    EXPECT_EQ(sources.read(Hive::LocalMachine, ScratchKeys::kKey, L"EBWebView"),
              L"C:\\for\\the\\machine\\120.0.2210.91");
    EXPECT_EQ(sources.read(Hive::LocalMachine, ScratchKeys::kKey, L"empty"), L"");
    EXPECT_EQ(sources.read(Hive::LocalMachine, ScratchKeys::kKey, L"absent"), std::nullopt);
  }
  // The machine's 64-bit view is another key.
  ScratchKeys other(KEY_WOW64_64KEY);
  ASSERT_TRUE(other.write(HKEY_LOCAL_MACHINE, L"EBWebView", L"C:\\sixty-four\\120.0.2210.91"));
  EXPECT_EQ(sources.read(Hive::LocalMachine, ScratchKeys::kKey, L"EBWebView"), std::nullopt);
}

TEST(SystemRuntimeSources, ReadsVariablesFilesAndTheProgramsFolder) {
  SystemRuntimeSources sources;
  const std::wstring name = L"QUORVEL_TEST_WEBVIEW2_VARIABLE";
  const std::wstring long_value(1000, L'x');
  ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), long_value.c_str()));
  EXPECT_EQ(sources.variable(name), long_value);
  ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), L""));
  EXPECT_EQ(sources.variable(name), std::nullopt);
  ASSERT_TRUE(SetEnvironmentVariableW(name.c_str(), nullptr));
  EXPECT_EQ(sources.variable(name), std::nullopt);

  wchar_t self[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  EXPECT_EQ(sources.executable_folder(), fs::path(self).parent_path());
  EXPECT_TRUE(sources.file_exists(self));
  EXPECT_FALSE(sources.file_exists(fs::path(self).parent_path())) << "a folder is no file";
  EXPECT_FALSE(sources.file_exists(fs::path(self).parent_path() / L"no such file.dll"));
}

TEST(WebView2Client, ALibraryThatIsNoneOrHasNoCreationIsNamed) {
  const Runtime missing{.version = L"120.0.2210.91", .folder = L"C:\\nowhere\\120.0.2210.91",
                        .client = L"C:\\nowhere\\120.0.2210.91\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"};
  auto none = load_client(missing, L"C:\\data");
  ASSERT_FALSE(none);
  EXPECT_THAT(none.error(), StartsWith("Could not load the WebView2 runtime C:\\nowhere\\120.0.2210.91\\"
                                       "EBWebView\\x64\\EmbeddedBrowserWebView.dll: "));

  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  Runtime other{.version = L"120.0.2210.91", .folder = system, .client = fs::path(system) / L"kernel32.dll"};
  auto without = load_client(other, L"C:\\data");
  ASSERT_FALSE(without);
  EXPECT_THAT(without.error(), HasSubstr("kernel32.dll cannot create an environment: "));
}

// ---- the requests for an environment ----

// What the runtime answers with: an object that says it is an environment, or not.
class FakeEnvironment : public IUnknown {
 public:
  explicit FakeEnvironment(bool is_one) : is_one_(is_one) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID wanted, void** out) override {
    if (wanted == IID_IUnknown || (is_one_ && wanted == webview2::ICoreWebView2Environment::iid)) {
      *out = this;
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
  ULONG STDMETHODCALLTYPE Release() override { return --references; }
  webview2::ICoreWebView2Environment* as_answer() {
    return reinterpret_cast<webview2::ICoreWebView2Environment*>(this);
  }
  ULONG references = 1;

 private:
  bool is_one_;
};

// One step of the fake client: refuse the request, or take it and answer it later.
struct Step {
  HRESULT refused = S_OK;
  HRESULT answer = S_OK;
  bool with_environment = true;
};

// The client's requests, each answered (after the request returned) as its step says.
struct FakeClient {
  std::vector<Step> steps;
  FakeEnvironment* environment = nullptr;
  std::size_t requests = 0;
  std::vector<std::pair<Com<EnvironmentHandler>, Step>> taken;

  CreateEnvironment create() {
    return [this](EnvironmentHandler* handler) {
      const Step step = steps.at(requests++);
      if (FAILED(step.refused)) return step.refused;
      taken.emplace_back(Com<EnvironmentHandler>::retain(handler), step);
      return S_OK;
    };
  }
  // Answers the requests taken, and those they make in turn.
  void answer_all() {
    for (std::size_t i = 0; i < taken.size(); ++i) {
      auto handler = std::move(taken[i].first);
      const Step step = taken[i].second;
      handler->Invoke(step.answer, step.with_environment ? environment->as_answer() : nullptr);
    }
  }
};

TEST(WebView2Environment, AFailedRequestIsMadeOnceMoreAndTheAnswerAskedForItsInterface) {
  const std::string busy = windows::error_text(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_BUSY)));
  const std::string gone = windows::error_text(static_cast<DWORD>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)));
  struct Case {
    const char* name;
    std::vector<Step> steps;
    bool is_environment;
    std::size_t requests;
    std::string failure;  // none when an environment comes
  };
  const Case cases[] = {
      {"answered at once", {{}}, true, 1, ""},
      {"refused, then answered", {{.refused = HRESULT_FROM_WIN32(ERROR_BUSY)}, {}}, true, 2, ""},
      {"answered with a failure, then with an environment", {{.answer = HRESULT_FROM_WIN32(ERROR_BUSY)}, {}}, true, 2,
       ""},
      {"answered with nothing, then with an environment", {{.with_environment = false}, {}}, true, 2, ""},
      {"refused, then answered with a failure",
       {{.refused = HRESULT_FROM_WIN32(ERROR_BUSY)}, {.answer = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)}}, true, 2,
       "Could not start the WebView2 runtime: " + busy + "; again: " + gone},
      {"answered with nothing twice", {{.with_environment = false}, {.with_environment = false}}, true, 2,
       "Could not start the WebView2 runtime: it answered no environment; again: it answered no environment"},
      {"answered with what is no environment", {{}}, false, 1,
       "The WebView2 runtime's environment is no ICoreWebView2Environment: " +
           windows::error_text(static_cast<DWORD>(E_NOINTERFACE))},
  };
  for (const Case& c : cases) {
    FakeEnvironment environment(c.is_environment);
    FakeClient client{.steps = c.steps, .environment = &environment};
    std::vector<Result<Com<webview2::ICoreWebView2Environment>>> outcomes;
    create_environment(client.create(), [&](Result<Com<webview2::ICoreWebView2Environment>> outcome) {
      outcomes.push_back(std::move(outcome));
    });
    client.answer_all();
    EXPECT_EQ(client.requests, c.requests) << c.name;
    ASSERT_EQ(outcomes.size(), 1u) << c.name;
    if (c.failure.empty()) {
      ASSERT_TRUE(outcomes[0]) << c.name << ": " << outcomes[0].error();
      EXPECT_EQ(static_cast<void*>(outcomes[0]->get()), static_cast<void*>(&environment)) << c.name;
      EXPECT_EQ(environment.references, 2u) << c.name << ": the environment is held once";
    } else {
      ASSERT_FALSE(outcomes[0]) << c.name;
      EXPECT_EQ(outcomes[0].error(), c.failure) << c.name;
    }
    outcomes.clear();
    EXPECT_EQ(environment.references, 1u) << c.name << ": nothing of it is kept";
  }
}

}  // namespace
}  // namespace quorvel::platform::win32
