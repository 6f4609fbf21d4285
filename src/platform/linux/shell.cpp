#include "platform/linux/shell.h"

#include <gio/gio.h>
#include <spawn.h>

#include <cerrno>
#include "base/text.h"

extern char** environ;

namespace quorvel::platform::linux_x11 {

Result<> DesktopShell::open_url(const std::string& url) {
  // The URL goes to the scheme's handler as one argument; no shell ever parses it. GLib starts the
  // handler with standard input, output and error only (it closes every other descriptor in the child),
  // so the browser gets none of ours or of our libraries'. A handler may still split it into words.
  if (auto plain = check_plain_url(url); !plain) return plain;
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
    std::string text = error ? error->message : "unknown error";
    g_clear_error(&error);
    return fail(text);
  }
  return {};
}

Result<> DesktopShell::start_file(const std::filesystem::path& file, const std::vector<std::string>& args) {
  std::vector<std::string> owned{file.string()};
  owned.insert(owned.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  // The child gets standard input, output and error and nothing else: libraries leave descriptors open
  // across exec (libcurl's wake-up sockets, WebKit's random source), and a restarted instance would
  // otherwise hold them, and our log file, next to its own.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, owned[0].c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return fail(errno_text(rc));
  return {};
}

Result<> DesktopShell::start_with_parameters(const std::filesystem::path&, const std::string&) {
  return fail("starting a file with a parameters line is not supported on Linux");
}

}  // namespace quorvel::platform::linux_x11
