#pragma once
// The message a second launch hands to the running instance: its working directory and arguments.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel {

struct SecondLaunch {
  std::string directory;
  std::vector<std::string> args;
};

// directory "|" args joined by "|", then one zero byte. A directory that is not valid UTF-8 is sent
// as the empty text.
std::vector<std::byte> encode_second_launch(std::string_view directory, std::span<const std::string> args);

// Splits at every "|" up to the first zero byte (or the end): the first piece is the directory. A "|"
// inside a directory or argument splits there too; the sender cannot escape it.
SecondLaunch decode_second_launch(std::span<const std::byte> payload);

// The one command a launch may carry: `quorvel --capture` does what Ctrl+1 does, for desktops whose
// own key binding runs it (Wayland compositors give no program a global shortcut). args as main's,
// the program first; an argument of any other kind is no command and is ignored.
inline constexpr std::string_view kCaptureArgument = "--capture";
bool asks_for_capture(std::span<const std::string> args);

}  // namespace quorvel
