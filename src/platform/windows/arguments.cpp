// The command line as the system keeps it, in UTF-16: main's own arguments come in the ANSI code
// page, where characters outside it are lost.
#include <windows.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "base/windows/text.h"

namespace quorvel::platform {

std::vector<std::string> native_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args) return {argv, argv + argc};
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) out.push_back(windows::narrow(args[i]));
  LocalFree(args);
  return out;
}

}  // namespace quorvel::platform
