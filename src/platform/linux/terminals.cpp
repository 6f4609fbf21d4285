#include "platform/linux/terminals.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>

#include "base/text.h"

namespace quorvel::platform::linux_x11 {

namespace {

using Copy = TextKeys::Copy;
using Paste = TextKeys::Paste;

struct Terminal {
  std::string_view name;  // lower case
  Copy copy;
  Paste paste;
};

// The xterm family has no copy key: its selection is PRIMARY, which Shift+Insert pastes. The others
// copy and paste the clipboard with Control+Shift+C and Control+Shift+V.
constexpr std::array kTerminals = {
    Terminal{"xterm", Copy::Published, Paste::ShiftInsert},
    Terminal{"uxterm", Copy::Published, Paste::ShiftInsert},
    Terminal{"rxvt", Copy::Published, Paste::ShiftInsert},
    Terminal{"urxvt", Copy::Published, Paste::ShiftInsert},
    Terminal{"urxvt-unicode", Copy::Published, Paste::ShiftInsert},
    Terminal{"aterm", Copy::Published, Paste::ShiftInsert},
    Terminal{"eterm", Copy::Published, Paste::ShiftInsert},
    Terminal{"st", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"st-256color", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"gnome-terminal", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"gnome-terminal-server", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"org.gnome.console", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"kgx", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"konsole", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"xfce4-terminal", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"mate-terminal", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"lxterminal", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"qterminal", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"terminator", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"tilix", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"guake", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"tilda", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"sakura", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"terminology", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"deepin-terminal", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"alacritty", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"kitty", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"org.wezfurlong.wezterm", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"wezterm", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"foot", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"footclient", Copy::ControlShiftC, Paste::ControlShiftV},
};

}  // namespace

std::optional<TextKeys> terminal_keys(std::string_view instance, std::string_view class_name) {
  for (const std::string& name : {ascii_lower(instance), ascii_lower(class_name)}) {
    if (name.empty()) continue;
    const auto found = std::find_if(kTerminals.begin(), kTerminals.end(), [&](const Terminal& t) { return t.name == name; });
    if (found != kTerminals.end()) return TextKeys{found->copy, found->paste, std::string(class_name.empty() ? instance : class_name)};
  }
  return std::nullopt;
}

TextKeys unlisted_terminal_keys(std::string_view class_name) {
  return TextKeys{Copy::ControlShiftC, Paste::ControlShiftV, std::string(class_name)};
}

bool holds_terminal_master(pid_t pid) {
  if (pid <= 0) return false;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  DIR* fds = opendir(folder.c_str());
  if (!fds) return false;
  bool found = false;
  char target[64];
  while (!found) {
    const dirent* entry = readdir(fds);
    if (!entry) break;
    if (entry->d_name[0] == '.') continue;
    const ssize_t length = readlinkat(dirfd(fds), entry->d_name, target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) continue;
    const std::string_view link(target, static_cast<std::size_t>(length));
    found = link == "/dev/ptmx" || link == "/dev/pts/ptmx";
  }
  closedir(fds);
  return found;
}

}  // namespace quorvel::platform::linux_x11
