#include "platform/windows/webview2_loader.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

#include "base/path_text.h"

namespace quorvel::platform::win32 {
namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::wstring kMachineKey =
    L"SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring kUserKey = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::string kMachineName =
    "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::string kUserName = "HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const std::wstring kStandard = L"C:\\Program Files (x86)\\Microsoft\\EdgeWebView\\Application";
const std::wstring kClient = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";

class FakeSources : public RuntimeSources {
 public:
  std::map<std::tuple<Hive, std::wstring, std::wstring>, std::wstring> values;
  std::set<std::filesystem::path> files;
  std::optional<std::filesystem::path> program_files = std::filesystem::path(L"C:\\Program Files (x86)");

  std::optional<std::wstring> read(Hive hive, const std::wstring& key, const std::wstring& value) override {
    auto found = values.find({hive, key, value});
    if (found == values.end()) return {};
    return found->second;
  }
  bool file_exists(const std::filesystem::path& file) override { return files.contains(file); }
  std::optional<std::filesystem::path> program_files_x86() override { return program_files; }
};

TEST(WebView2Runtime, FindsTheInstalledClient) {
  struct Case {
    const char* name;
    std::map<std::tuple<Hive, std::wstring, std::wstring>, std::wstring> values;
    std::wstring file;
    std::wstring version;
  };
  const Case cases[] = {
      {"for the machine, in the standard folder",
       {{{Hive::LocalMachine, kMachineKey, L"pv"}, L"120.0.2210.91"}},
       kStandard + L"\\120.0.2210.91" + kClient,
       L"120.0.2210.91"},
      {"where the registry says",
       {{{Hive::LocalMachine, kMachineKey, L"pv"}, L"121.0.1.2"},
        {{Hive::LocalMachine, kMachineKey, L"location"}, L"D:\\Runtimes\\WebView"}},
       L"D:\\Runtimes\\WebView\\121.0.1.2" + kClient,
       L"121.0.1.2"},
      {"for the user when the machine has none",
       {{{Hive::CurrentUser, kUserKey, L"pv"}, L"119.0.1.1"},
        {{Hive::CurrentUser, kUserKey, L"location"}, L"C:\\Users\\a\\AppData\\Local\\Microsoft\\EdgeWebView\\Application"}},
       L"C:\\Users\\a\\AppData\\Local\\Microsoft\\EdgeWebView\\Application\\119.0.1.1" + kClient,
       L"119.0.1.1"},
      {"for the user when the machine's entry is left from an uninstall",
       {{{Hive::LocalMachine, kMachineKey, L"pv"}, L"0.0.0.0"}, {{Hive::CurrentUser, kUserKey, L"pv"}, L"119.0.1.1"}},
       kStandard + L"\\119.0.1.1" + kClient,
       L"119.0.1.1"},
  };
  for (const Case& c : cases) {
    FakeSources sources;
    sources.values = c.values;
    sources.files = {c.file};
    auto runtime = find_runtime(sources);
    ASSERT_TRUE(runtime) << c.name << ": " << runtime.error();
    EXPECT_EQ(runtime->version, c.version) << c.name;
    EXPECT_EQ(runtime->client, std::filesystem::path(c.file)) << c.name;
  }
}

TEST(WebView2Runtime, NamesEverythingItLookedForWhenThereIsNone) {
  FakeSources sources;
  auto none = find_runtime(sources);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "WebView2 runtime not found: looked for " + kMachineName + " (pv): missing; " + kUserName +
                              " (pv): missing; no EmbeddedBrowserWebView.dll to look for");

  // Registered, but the client is gone.
  sources.values = {{{Hive::LocalMachine, kMachineKey, L"pv"}, L"120.0.2210.91"}};
  auto gone = find_runtime(sources);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "WebView2 runtime not found: looked for " + kMachineName + " (pv): 120.0.2210.91; " + kUserName +
                             " (pv): missing; no " +
                             utf8(std::filesystem::path(kStandard + L"\\120.0.2210.91" + kClient)));
}

TEST(WebView2Runtime, AVersionThatIsNoVersionNamesNoFolder) {
  // The version becomes part of a path: nothing but four numbers may reach it.
  for (const wchar_t* bad : {L"0.0.0.0", L"..\\..\\Temp\\x", L"120.0.2210", L"120.0.2210.91.1", L"120..2210.91",
                             L"120.0.2210.91 ", L"", L"1.2.3.a"}) {
    FakeSources sources;
    sources.values = {{{Hive::LocalMachine, kMachineKey, L"pv"}, bad}};
    // Whatever the folder, nothing is there to be found but the bait.
    sources.files = {kStandard + L"\\" + bad + kClient, std::filesystem::path(L"C:\\Temp\\x") / L"EBWebView"};
    auto runtime = find_runtime(sources);
    ASSERT_FALSE(runtime) << utf8(std::filesystem::path(bad));
    EXPECT_TRUE(contains(runtime.error(), kMachineName + " (pv): \"" + utf8(std::filesystem::path(bad)) +
                                              "\" is no installed version"))
        << runtime.error();
    EXPECT_TRUE(contains(runtime.error(), "; no EmbeddedBrowserWebView.dll to look for")) << runtime.error();
  }
}

TEST(WebView2Runtime, ARelativeLocationIsNotFollowed) {
  FakeSources sources;
  sources.values = {{{Hive::LocalMachine, kMachineKey, L"pv"}, L"120.0.2210.91"},
                    {{Hive::LocalMachine, kMachineKey, L"location"}, L"Application"}};
  sources.files = {std::filesystem::path(L"Application\\120.0.2210.91" + kClient)};
  EXPECT_FALSE(find_runtime(sources));
}

// The real search against Wine's registry and disk, where no runtime is installed.
TEST(WebView2Runtime, WithoutARuntimeTheSystemSearchSaysWhereItLooked) {
  SystemRuntimeSources sources;
  auto runtime = find_runtime(sources);
  ASSERT_FALSE(runtime) << utf8(runtime->client);
  EXPECT_EQ(runtime.error(), "WebView2 runtime not found: looked for " + kMachineName + " (pv): missing; " + kUserName +
                                 " (pv): missing; no EmbeddedBrowserWebView.dll to look for");
}

}  // namespace
}  // namespace quorvel::platform::win32
