#include "base/log_file.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>
#include <vector>

#include "base/log_line.h"
#include "base/path_text.h"
#include "base/atomic_file.h"
#include "base/text.h"

namespace quorvel::log {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view rotated_prefix = "quorvel_";
constexpr std::string_view log_suffix = ".log";

std::string describe(const fs::path& path) { return utf8(path); }

bool exists_no_follow(const fs::path& path, std::error_code& ec) {
  auto status = fs::symlink_status(path, ec);
  if (ec == std::errc::no_such_file_or_directory) ec.clear();
  return !ec && fs::exists(status);
}

}  // namespace

std::optional<std::string_view> rotated_key(std::string_view name) {
  if (name == live_file_name || name.size() < rotated_prefix.size() + log_suffix.size()) return std::nullopt;
  if (!name.starts_with(rotated_prefix) || !name.ends_with(log_suffix)) return std::nullopt;
  return name.substr(rotated_prefix.size(), name.size() - rotated_prefix.size() - log_suffix.size());
}

Result<> prune(const fs::path& directory, std::size_t keep) {
  std::vector<std::pair<std::string, fs::path>> rotated;
  std::error_code ec;
  for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = utf8(it->path().filename());
    auto key = rotated_key(name);
    if (!key) continue;
    std::error_code type_ec;
    // a folder that happens to carry the name is not ours to delete
    if (it->is_directory(type_ec)) continue;
    rotated.emplace_back(std::string(*key), it->path());
  }
  if (ec) return fail("Could not list the log directory " + describe(directory) + ": " + ec.message());

  std::sort(rotated.begin(), rotated.end());
  for (std::size_t i = 0; rotated.size() - i > keep; ++i) {
    fs::remove(rotated[i].second, ec);
    if (ec) return fail("Could not delete the old log file " + describe(rotated[i].second) + ": " + ec.message());
  }
  return {};
}

LogFile::LogFile(fs::path directory, Clock& clock, std::uintmax_t size_limit)
    : directory_(std::move(directory)), clock_(&clock), limit_(size_limit) {}

LogFile::~LogFile() { close(); }

void LogFile::close() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

Result<> LogFile::start() {
  // The lines name devices and service addresses: the folder and the files are the user's alone.
  if (auto made = create_owner_only_folder(directory_); !made)
    return fail("Could not create the log directory " + describe(directory_) + ": " + made.error());
  if (auto opened = open_live(); !opened) return opened;
  if (size_ >= limit_) {
    if (auto rotated = rotate(); !rotated) return rotated;
  }
  return prune(directory_, rotated_files_kept);
}

Result<> LogFile::open_live() {
  auto path = live_path();
  auto opened = open_owner_only_for_append(path);
  if (!opened) return fail("Could not open the log file " + describe(path) + ": " + opened.error());
  file_ = *opened;
  std::error_code ec;
  auto bytes = fs::file_size(path, ec);
  // a live file that is not a regular file (a device, say) has no size to count
  size_ = ec ? 0 : bytes;
  return {};
}

Result<> LogFile::rotate() {
  close();
  auto live = live_path();
  std::error_code ec;
  bool live_exists = exists_no_follow(live, ec);
  if (ec) return fail("Could not check the log file " + describe(live) + ": " + ec.message());

  if (live_exists) {
    // one below the limit: the live file is about to become a rotated file itself
    if (auto pruned = prune(directory_, rotated_files_kept - 1); !pruned) return pruned;

    auto now = clock_->now();
    std::string name = std::string(rotated_prefix) + rotation_stamp(now, clock_->utc_offset(now)) +
                       std::string(log_suffix);
    auto target = directory_ / path_from_utf8(name);
    bool taken = exists_no_follow(target, ec);
    if (ec) return fail("Could not check the log file " + describe(target) + ": " + ec.message());
    if (taken) {
      auto backup = directory_ / path_from_utf8(name + ".bak");
      fs::rename(target, backup, ec);
      if (ec) return fail("Could not rename " + describe(target) + " to " + describe(backup) + ": " + ec.message());
    }
    fs::rename(live, target, ec);
    if (ec) return fail("Could not rename " + describe(live) + " to " + describe(target) + ": " + ec.message());
  }
  return open_live();
}

Result<> LogFile::write(std::string_view line) {
  pending_.append(line);
  if (!file_) {
    if (auto opened = open_live(); !opened) return opened;
  }
  if (size_ > 0 && size_ + pending_.size() > limit_) {
    if (auto rotated = rotate(); !rotated) return rotated;
  }

  std::size_t written = std::fwrite(pending_.data(), 1, pending_.size(), file_);
  int error = errno;
  if (written == pending_.size() && std::fflush(file_) == 0) {
    size_ += pending_.size();
    pending_.clear();
    return {};
  }
  if (written == pending_.size()) error = errno;

  // Part of the text may have reached the disk. Closing settles it; the file's growth then tells how
  // much, so the rest is kept without writing anything twice. The next write reopens and recounts.
  auto size_before = size_;
  close();
  std::error_code ec;
  auto bytes = fs::file_size(live_path(), ec);
  if (!ec && bytes > size_before) pending_.erase(0, std::min<std::uintmax_t>(bytes - size_before, pending_.size()));
  return fail("Could not write to the log file " + describe(live_path()) + ": " + errno_text(error));
}

}  // namespace quorvel::log
