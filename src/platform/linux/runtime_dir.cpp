#include "platform/linux/runtime_dir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include "base/text.h"

namespace quorvel::platform::linux_x11 {

Result<std::string> runtime_dir(const std::string& identifier) {
  if (const char* dir = std::getenv("XDG_RUNTIME_DIR"); dir && *dir == '/') return std::string(dir);
  const char* tmp = std::getenv("TMPDIR");
  return private_folder(tmp && *tmp == '/' ? tmp : "/tmp", identifier + "-" + std::to_string(getuid()));
}

Result<std::string> private_folder(const std::string& parent, const std::string& name) {
  const std::string dir = parent + "/" + name;
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
    return fail("cannot create " + dir + ": " + errno_text(errno));
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return fail("cannot inspect " + dir + ": " + errno_text(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
    return fail(dir + " is not a private directory of this user");
  return dir;
}

}  // namespace quorvel::platform::linux_x11
