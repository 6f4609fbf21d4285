#pragma once
// Reading a selection's text from the pipe its owner writes into, for the Wayland and portal backends.
#include <chrono>
#include <cstddef>
#include <string>

namespace quorvel::platform::linux_x11 {

// An owner that sends nothing for this long has failed; so has a reader that takes nothing.
inline constexpr auto kTransferLimit = std::chrono::seconds(5);
// Far beyond any selection worth rewriting; what is larger is refused rather than held in memory.
inline constexpr std::size_t kMaxSelectionText = 64 * 1024 * 1024;

enum class ReadStep {
  More,      // the pipe is empty for now: wait for it again
  Done,      // the owner closed it: bytes hold the text
  Failed,    // a read error (errno in error)
  TooLarge,  // past kMaxSelectionText
};

// Reads what the non-blocking fd holds now, appending to bytes.
ReadStep read_available(int fd, std::string& bytes, int& error);

// The text as the page must get it: JSON carries UTF-8 only.
std::string valid_utf8(std::string bytes);

}  // namespace quorvel::platform::linux_x11
