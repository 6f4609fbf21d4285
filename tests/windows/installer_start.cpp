// Starts an installer as the updater does, for the installer's tests:
//   installer_start <installer> <arguments file>
// The file holds the arguments the started program is to get, each followed by a zero byte; the
// installer gets the updater's parameters for them in the quiet mode, through the shell, as the host
// starts it. The exit status is 0 once the installer was started.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "platform/platform.h"
#include "platform/windows/shell.h"
#include "services/installer.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args = quorvel::platform::native_arguments(argc, argv);
  if (args.size() != 3) return 64;
  std::ifstream in(quorvel::path_from_utf8(args[2]), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> program_args;
  for (std::size_t start = 0, end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
    program_args.push_back(bytes.substr(start, end - start));
  const auto parameters = quorvel::nsis_parameters(quorvel::InstallMode::Quiet, program_args);
  const auto started = quorvel::platform::win32::WindowsShell().start_with_parameters(
      quorvel::path_from_utf8(args[1]), parameters);
  return started ? 0 : 1;
}
