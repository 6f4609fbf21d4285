#include "platform/linux/system.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <thread>
#include "base/text.h"

namespace quorvel::platform::linux_x11 {

namespace {

Result<std::filesystem::path> home() {
  if (const char* h = std::getenv("HOME"); h && *h == '/') return std::filesystem::path(h);
  if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/') return std::filesystem::path(pw->pw_dir);
  return fail("unknown path");
}

Result<std::filesystem::path> xdg(const char* variable, const char* fallback_under_home) {
  if (const char* v = std::getenv(variable); v && *v == '/') return std::filesystem::path(v);
  auto h = home();
  if (!h) return h;
  return *h / fallback_under_home;
}

}  // namespace

Result<std::filesystem::path> XdgPaths::roaming_data() { return xdg("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> XdgPaths::local_data() { return xdg("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path XdgPaths::temp_dir() {
  if (const char* t = std::getenv("TMPDIR"); t && *t == '/') return t;
  return "/tmp";
}

Result<std::filesystem::path> XdgPaths::executable() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail(ec.message());
  // Once an update has put a new file in its place, the link names the old one as "<path> (deleted)":
  // the program is the file now at that path.
  constexpr std::string_view deleted = " (deleted)";
  const std::string text = path.string();
  if (text.ends_with(deleted) && !std::filesystem::exists(path, ec)) {
    std::filesystem::path replaced = text.substr(0, text.size() - deleted.size());
    if (std::filesystem::exists(replaced, ec)) return replaced;
  }
  return path;
}

std::optional<std::chrono::seconds> LocalClock::utc_offset(std::chrono::system_clock::time_point t) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return std::nullopt;
  return std::chrono::seconds(local.tm_gmtoff);
}

void ThreadSleeper::sleep_for(std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }

}  // namespace quorvel::platform::linux_x11
