#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace quorvel::platform::win32 {

class WindowsShell : public Shell {
 public:
  Result<> open_url(const std::string& url) override;
  Result<> start_file(const std::filesystem::path& file, const std::vector<std::string>& args) override;
  Result<> start_with_parameters(const std::filesystem::path& file, const std::string& parameters) override;
};

// One argument as a started program's runtime splits its command line back (CommandLineToArgvW and
// the C runtime): quoted when empty or holding white space or a quotation mark, with the backslashes
// before a quotation mark, and at the end of a quoted argument, doubled.
std::wstring quote_argument(std::wstring_view arg);
// The command line of `program` with `args`: the program quoted as it stands (its rules differ: no
// escapes), then each argument quoted as above, separated by single spaces.
std::wstring command_line(std::wstring_view program, const std::vector<std::wstring>& args);

}  // namespace quorvel::platform::win32
