#pragma once
// Terminal windows recognised by their X window class, with the keys they copy and paste with; a
// window of another class is a terminal still when its process holds a pseudo-terminal's master.
#include <sys/types.h>

#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// The keys of a window whose WM_CLASS holds instance and class_name (either may name it, in any
// case); empty for a window that is no known terminal.
std::optional<TextKeys> terminal_keys(std::string_view instance, std::string_view class_name);

// The keys of a terminal no class names: the clipboard's, with Shift, as nearly all of them take.
TextKeys unlisted_terminal_keys(std::string_view class_name);

// Whether the process has a pseudo-terminal master open (/dev/ptmx among its descriptors), as every
// terminal emulator has; false for a process that is gone or not ours to look into.
bool holds_terminal_master(pid_t pid);

}  // namespace quorvel::platform::linux_x11
