#pragma once
// Starting the helper program (win_process_helper) and waiting for what it leaves behind.
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::platform::win32::testing {

// The helper, beside this test executable.
std::filesystem::path helper_path();

// A started process; the handle is closed when it goes.
class Child {
 public:
  explicit Child(HANDLE process) : process_(process) {}
  Child(Child&& other) noexcept : process_(std::exchange(other.process_, nullptr)) {}
  Child& operator=(Child&&) = delete;
  ~Child();
  DWORD id() const { return GetProcessId(process_); }
  // The exit status, or none when it has not ended within `timeout` (then it is ended).
  std::optional<DWORD> wait(std::chrono::milliseconds timeout);

 private:
  HANDLE process_;
};

// Starts the helper with these arguments (UTF-8) in `directory` (this process's own when empty).
Child start_helper(const std::vector<std::string>& args, const std::filesystem::path& directory = {});
// Starts a program with a command line as it stands.
Child start_program(const std::filesystem::path& program, const std::wstring& line);

// The file's bytes once it exists, or none after `timeout`.
std::optional<std::string> wait_for_file(const std::filesystem::path& file, std::chrono::milliseconds timeout);

// A new empty folder of the test's own under the temporary folder.
std::filesystem::path fresh_folder(const std::string& name);

}  // namespace quorvel::platform::win32::testing
