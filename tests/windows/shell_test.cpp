// The shell: the command-line quoting, and files started with their arguments (and only the standard
// handles) or a parameters line, read back by the helper through native_arguments.
#include "platform/windows/shell.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "base/path_text.h"
#include "base/windows/text.h"
#include "process_launch.h"

namespace quorvel::platform::win32 {
namespace {

using namespace std::chrono_literals;

// How the system splits a command line back.
std::vector<std::wstring> split(const std::wstring& line) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> out(args, args + count);
  LocalFree(args);
  return out;
}

// The helper's arguments as it read them, from the file it names as its second argument.
std::vector<std::string> read_arguments(const std::string& bytes) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t zero; (zero = bytes.find('\0', start)) != std::string::npos; start = zero + 1)
    out.push_back(bytes.substr(start, zero - start));
  return out;
}

TEST(CommandLine, QuotesEachArgumentSoThatTheSystemSplitsItBack) {
  struct Case {
    std::wstring arg, quoted;
  };
  const Case cases[] = {
      {L"plain", L"plain"},
      {L"", L"\"\""},
      {L"with space", L"\"with space\""},
      {L"tab\there", L"\"tab\there\""},
      {L"quote\"inside", L"\"quote\\\"inside\""},
      {L"\"", L"\"\\\"\""},
      {L"back\\slash", L"back\\slash"},
      {L"trailing\\", L"trailing\\"},  // nothing to quote: backslashes mean nothing without a quotation mark
      {L"space and trailing\\", L"\"space and trailing\\\\\""},
      {L"C:\\Program Files\\", L"\"C:\\Program Files\\\\\""},
      {L"\\\\server\\share\\ x", L"\"\\\\server\\share\\ x\""},
      {L"a\\\\\"b", L"\"a\\\\\\\\\\\"b\""},
      {L"Zoë 日本", L"\"Zoë 日本\""},
  };
  const std::wstring program = L"C:\\Program Files\\Quorvel\\quorvel.exe";
  for (const auto& c : cases) {
    EXPECT_EQ(quote_argument(c.arg), c.quoted) << windows::narrow(c.arg);
    EXPECT_EQ(split(command_line(program, {L"first", c.arg, L"last"})),
              (std::vector<std::wstring>{program, L"first", c.arg, L"last"}))
        << windows::narrow(c.arg);
  }
}

TEST(Shell, StartFileHandsAwkwardArgumentsOverIntact) {
  const auto folder = testing::fresh_folder("start-file");
  const std::string out = utf8(folder / "arguments");
  const std::vector<std::string> awkward{"args", out, "", "with space", "quote\"inside", "trailing\\",
                                         "space and trailing\\", "\\\\server\\share\\", "tab\there",
                                         "Zoë 日本", "\"", "a\\\\\"b"};
  WindowsShell shell;
  ASSERT_TRUE(shell.start_file(testing::helper_path(), awkward));
  auto written = testing::wait_for_file(out, 20s);
  ASSERT_TRUE(written);
  std::vector<std::string> expected{utf8(testing::helper_path())};
  expected.insert(expected.end(), awkward.begin(), awkward.end());
  EXPECT_EQ(read_arguments(*written), expected);
  std::filesystem::remove_all(folder);
}

TEST(Shell, StartFileHandsOnTheStandardHandlesAndNoOtherInheritableOne) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, nullptr, 0));
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE other_read = nullptr;
  HANDLE other_write = nullptr;
  ASSERT_TRUE(CreatePipe(&other_read, &other_write, &inheritable, 0));

  const HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
  SetStdHandle(STD_OUTPUT_HANDLE, write_end);
  WindowsShell shell;
  auto started = shell.start_file(
      testing::helper_path(), {"say", "hello", std::to_string(reinterpret_cast<std::uintptr_t>(other_write))});
  SetStdHandle(STD_OUTPUT_HANDLE, saved);
  CloseHandle(write_end);
  ASSERT_TRUE(started) << started.error();

  // To the end of the output: the helper's copy of the pipe closes when it ends.
  std::string heard;
  char buffer[256];
  DWORD count = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &count, nullptr) && count > 0) heard.append(buffer, count);
  EXPECT_EQ(heard, "hello");
  for (HANDLE handle : {read_end, other_read, other_write}) CloseHandle(handle);
}

TEST(Shell, StartWithParametersHandsTheLineAsItStands) {
  const auto folder = testing::fresh_folder("parameters");
  const std::string out = utf8(folder / "arguments");
  WindowsShell shell;
  ASSERT_TRUE(shell.start_with_parameters(testing::helper_path(), "args \"" + out + "\" /P /R \"two words\""));
  auto written = testing::wait_for_file(out, 20s);
  ASSERT_TRUE(written);
  const auto args = read_arguments(*written);
  ASSERT_EQ(args.size(), 6u);
  EXPECT_EQ(std::vector(args.begin() + 1, args.end()),
            (std::vector<std::string>{"args", out, "/P", "/R", "two words"}));
  std::filesystem::remove_all(folder);
}

TEST(Shell, FailuresComeWithATextThatSaysWhy) {
  WindowsShell shell;
  const auto missing = testing::fresh_folder("missing") / "missing.exe";
  auto started = shell.start_file(missing, {});
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("cannot start " + utf8(missing) + ": "), std::string::npos) << started.error();
  EXPECT_NE(started.error().find("(os error 2)"), std::string::npos) << started.error();
  auto opened = shell.start_with_parameters(missing, "");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "cannot start " + utf8(missing) + ": the file was not found");
}

TEST(Shell, OpenUrlRefusesWhatTheHandlersCommandLineWouldSplit) {
  WindowsShell shell;
  for (const std::string url : {"https://x.test/\" --new-window file:///c:/", "https://x.test/a b", "https://x.test/\r\n"}) {
    const auto opened = shell.open_url(url);
    ASSERT_FALSE(opened) << url;
    EXPECT_EQ(opened.error(), "Refused to open a URL that holds white space, quotes or control characters") << url;
  }
}

}  // namespace
}  // namespace quorvel::platform::win32
