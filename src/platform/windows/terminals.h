#pragma once
// Terminal windows recognised by their window class, with the keys they copy and paste with.
#include <optional>
#include <string_view>

#include "platform/platform.h"

namespace quorvel::platform::win32 {

// The keys of a top-level window of the class class_name (exact, as the system reports it); empty for
// a window that is no known terminal.
std::optional<TextKeys> terminal_keys(std::string_view class_name);

}  // namespace quorvel::platform::win32
