#include "process_launch.h"

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/path_text.h"
#include "platform/windows/shell.h"
#include "base/windows/text.h"

namespace quorvel::platform::win32::testing {

std::filesystem::path helper_path() {
  std::wstring own(MAX_PATH, L'\0');
  own.resize(GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size())));
  return std::filesystem::path(own).parent_path() / QUORVEL_PROCESS_HELPER;
}

Child::~Child() {
  if (!process_) return;
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 99);
  CloseHandle(process_);
}

std::optional<DWORD> Child::wait(std::chrono::milliseconds timeout) {
  if (WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    TerminateProcess(process_, 99);
    return std::nullopt;
  }
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  return code;
}

Child start_program(const std::filesystem::path& program, const std::wstring& line, const std::filesystem::path& directory) {
  std::wstring mutable_line = line;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(program.c_str(), mutable_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      directory.empty() ? nullptr : directory.c_str(), &startup, &info))
    throw std::runtime_error(windows::last_error("cannot start " + utf8(program)).error());
  CloseHandle(info.hThread);
  return Child(info.hProcess);
}

Child start_program(const std::filesystem::path& program, const std::wstring& line) {
  return start_program(program, line, {});
}

Child start_helper(const std::vector<std::string>& args, const std::filesystem::path& directory) {
  std::vector<std::wstring> wide_args;
  for (const auto& arg : args) wide_args.push_back(windows::wide(arg));
  const auto program = helper_path();
  return start_program(program, command_line(program.native(), wide_args), directory);
}

std::optional<std::string> wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

std::filesystem::path fresh_folder(const std::string& name) {
  const auto folder = std::filesystem::temp_directory_path() /
                      path_from_utf8("quorvel-" + name + "-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

}  // namespace quorvel::platform::win32::testing
