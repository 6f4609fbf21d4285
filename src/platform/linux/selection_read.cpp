#include "platform/linux/selection_read.h"

#include <glib.h>
#include <unistd.h>

#include <cerrno>

#include "base/text.h"

namespace quorvel::platform::linux_x11 {

ReadStep read_available(int fd, std::string& bytes, int& error) {
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return ReadStep::More;
    if (n < 0) {
      error = errno;
      return ReadStep::Failed;
    }
    if (n == 0) return ReadStep::Done;
    if (bytes.size() + static_cast<std::size_t>(n) > kMaxSelectionText) return ReadStep::TooLarge;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string valid_utf8(std::string bytes) {
  if (is_valid_utf8(bytes)) return bytes;
  gchar* valid = g_utf8_make_valid(bytes.data(), static_cast<gssize>(bytes.size()));
  std::string text(valid);
  g_free(valid);
  return text;
}

}  // namespace quorvel::platform::linux_x11
