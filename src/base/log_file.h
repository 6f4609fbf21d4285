#pragma once
// The live log file and its rotated predecessors in one directory.
//
// quorvel.log takes every line until the next line would push it past the size limit; then it is
// renamed quorvel_<YYYY-MM-DD_HH-MM-SS>.log (local time) and a new empty live file is started. At most
// seven rotated files are kept. Not thread-safe: the logger serialises every call.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace quorvel::log {

inline constexpr std::string_view live_file_name = "quorvel.log";
inline constexpr std::uintmax_t default_size_limit = 1'000'000;
inline constexpr std::size_t rotated_files_kept = 7;

// The sort key of a rotated file's name: the text between "quorvel_" and ".log", possibly empty.
// Empty when the name does not belong to a rotated file (the live file, ".bak" files, anything else).
std::optional<std::string_view> rotated_key(std::string_view file_name);

// Deletes rotated files, smallest sort key first, until at most keep remain. Stops at the first
// deletion that fails and reports it. ".bak" files and directories are never touched.
Result<> prune(const std::filesystem::path& directory, std::size_t keep);

class LogFile {
 public:
  LogFile(std::filesystem::path directory, Clock& clock, std::uintmax_t size_limit = default_size_limit);
  ~LogFile();
  LogFile(const LogFile&) = delete;
  LogFile& operator=(const LogFile&) = delete;

  // Creates the directory with its parents, opens the live file for appending, rotates it when it
  // is already at the limit and prunes the rotated files to seven. The directory gets mode 0700 and
  // every live file 0600 (an existing looser one is narrowed), whatever the umask; the live file is
  // close-on-exec, so programs the process starts do not inherit it.
  Result<> start();

  // Appends one whole line (with its line feed), rotating first when a non-empty file would pass the
  // limit. On failure the line is kept and goes out, ahead of the next line, with the next write that
  // succeeds; a failed rotation leaves the file closed and is retried by that next write.
  Result<> write(std::string_view line);

  std::uintmax_t size() const { return size_; }
  bool is_open() const { return file_ != nullptr; }
  std::size_t pending_bytes() const { return pending_.size(); }
  std::filesystem::path live_path() const { return directory_ / live_file_name; }

 private:
  Result<> open_live();
  Result<> rotate();
  void close();

  std::filesystem::path directory_;
  Clock* clock_;
  std::uintmax_t limit_;
  std::FILE* file_ = nullptr;
  std::uintmax_t size_ = 0;
  std::string pending_;
};

}  // namespace quorvel::log
