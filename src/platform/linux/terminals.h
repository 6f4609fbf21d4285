#pragma once
// Terminal windows recognised by their X window class, with the keys they copy and paste with.
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// The keys of a window whose WM_CLASS holds instance and class_name (either may name it, in any
// case); empty for a window that is no known terminal.
std::optional<TextKeys> terminal_keys(std::string_view instance, std::string_view class_name);

}  // namespace quorvel::platform::linux_x11
