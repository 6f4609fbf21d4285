#include "platform/linux/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "base/text.h"

namespace quorvel::platform::linux_x11 {

Result<int> memory_file(const char* name, std::string_view bytes, unsigned flags) {
  const int fd = memfd_create(name, MFD_CLOEXEC | flags);
  if (fd < 0) return fail(std::string("memfd_create: ") + errno_text(errno));
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const std::string error = errno_text(errno);
      close(fd);
      return fail("writing " + std::string(name) + ": " + error);
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return fd;
}

}  // namespace quorvel::platform::linux_x11
