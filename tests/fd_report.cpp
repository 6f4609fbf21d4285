// Preloaded by end-to-end tests into the program and everything it starts (LD_PRELOAD): before main,
// each program writes what it was given across exec to $QUORVEL_TEST_FD_REPORT/<pid>.<program>: its
// executable, its arguments, then one line per open descriptor, "<number> <what it points to>".
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace {

std::string link_target(const std::string& path) {
  char buffer[4096];
  const ssize_t n = readlink(path.c_str(), buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string("?");
}

std::string arguments() {
  std::string text;
  const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  close(fd);
  for (char& c : text)
    if (c == '\0') c = ' ';
  return text;
}

__attribute__((constructor)) void report_descriptors() {
  const char* folder = getenv("QUORVEL_TEST_FD_REPORT");
  if (!folder || !*folder) return;
  // Listed before anything of ours is open, but for the listing's own descriptor.
  std::string lines;
  if (DIR* dir = opendir("/proc/self/fd")) {
    const int own = dirfd(dir);
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] == '.' || atoi(entry->d_name) == own) continue;
      lines += std::string(entry->d_name) + " " + link_target(std::string("/proc/self/fd/") + entry->d_name) + "\n";
    }
    closedir(dir);
  }
  const std::string exe = link_target("/proc/self/exe");
  const std::string text = exe + "\n" + arguments() + "\n" + lines;
  // A process that executes another program reports once for each.
  const std::string path = std::string(folder) + "/" + std::to_string(getpid()) + "." + exe.substr(exe.rfind('/') + 1);
  const std::string partial = path + ".partial";  // renamed when complete, so a reader never sees half
  const int out = open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return;
  const bool complete = write(out, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(out);
  if (complete) rename(partial.c_str(), path.c_str());
}

}  // namespace
