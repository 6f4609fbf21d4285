#include "base/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "base/path_text.h"
#include "base/sealing.h"
#include "base/temporary_names.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

std::error_code os_error(int code) { return {code, std::generic_category()}; }
std::error_code last_os_error() { return os_error(errno); }

// Closes on every path out, keeping errno as the failing call left it.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      const int saved = errno;
      ::close(fd_);
      errno = saved;
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

int open_retrying(const fs::path& path, int flags, mode_t mode = 0) {
  int fd;
  do fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  while (fd < 0 && errno == EINTR);
  return fd;
}

std::error_code write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return last_os_error();
    if (n == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

std::error_code sync(int fd) {
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return last_os_error();
  }
  return {};
}

// Makes the folder's entries (a new name, a removed one) survive a power loss. Best effort where the
// folder cannot be opened for reading or its file system cannot flush folders; an I/O error fails.
std::error_code sync_folder(const fs::path& folder) {
  const Descriptor fd(open_retrying(folder.empty() ? fs::path(".") : folder, O_RDONLY | O_DIRECTORY));
  if (!fd.valid()) return {};
  const auto ec = sync(fd.get());
  if (ec == std::errc::invalid_argument || ec == std::errc::not_supported) return {};
  return ec;
}

// Writes a fresh temporary file beside `file`, flushed to the disk, and hands its path to `commit`,
// which gives it the real name; then flushes the folder. The temporary file is gone afterwards
// whatever happened (but for a process killed meanwhile).
template <class Commit>
std::error_code write_through_temp(const fs::path& file, std::string_view bytes, Random& random,
                                   Commit commit, mode_t mode = S_IRUSR | S_IWUSR) {
  constexpr int attempts = 8;
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // Hidden and named after the file, so a leftover of a killed process is recognisable.
    fs::path temp;
    if (auto ec = temporary_names::sibling(file, random, temporary_names::write_suffix, temp)) return ec;
    Descriptor fd(open_retrying(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, mode));
    if (!fd.valid()) {
      if (errno == EEXIST) continue;  // never clobber another writer's file
      return last_os_error();
    }
    // The umask may have taken bits away; a data file is never readable by others.
    std::error_code ec;
    if (::fchmod(fd.get(), mode) != 0) ec = last_os_error();
    if (!ec) ec = write_all(fd.get(), bytes);
    // Without this a crash soon after the rename can leave the real name on an empty file.
    if (!ec) ec = sync(fd.get());
    if (!ec && ::close(fd.release()) != 0) ec = last_os_error();
    if (!ec) ec = commit(temp);
    if (!ec) ec = sync_folder(file.parent_path());
    std::error_code ignored;
    fs::remove(temp, ignored);
    return ec;
  }
  return std::make_error_code(std::errc::file_exists);
}

std::string octal_mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

}  // namespace

Result<> replace_file(const fs::path& file, std::string_view bytes, Random& random) {
  const auto ec = write_through_temp(file, bytes, random, [&](const fs::path& temp) {
    std::error_code e;
    fs::rename(temp, file, e);
    return e;
  });
  if (ec) return fail(ec.message());
  return {};
}

Result<> replace_executable(const fs::path& file, std::string_view bytes, Random& random) {
  const auto ec = write_through_temp(
      file, bytes, random,
      [&](const fs::path& temp) {
        std::error_code e;
        fs::rename(temp, file, e);
        return e;
      },
      S_IRWXU | S_IRGRP | S_IXGRP | S_IROTH | S_IXOTH);
  if (ec) return fail(ec.message());
  return {};
}

std::error_code create_new_file(const fs::path& file, std::string_view bytes, Random& random) {
  // A hard link, unlike a rename, refuses to replace an existing name.
  return write_through_temp(file, bytes, random, [&](const fs::path& temp) {
    std::error_code e;
    fs::create_hard_link(temp, file, e);
    return e;
  });
}

namespace {

// Appends everything left to read. A key may pass through the buffer: no copy of it stays behind.
std::error_code read_to_end(int fd, std::string& text) {
  std::array<char, 4096> chunk{};
  std::error_code ec;
  for (;;) {
    const ssize_t n = ::read(fd, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ec = last_os_error();
    if (n <= 0) break;
    text.append(chunk.data(), static_cast<std::size_t>(n));
  }
  sealing::wipe(chunk.data(), chunk.size());
  return ec;
}

}  // namespace

Result<std::optional<std::string>> read_whole_file(const fs::path& file) {
  std::error_code ec;
  const auto status = fs::status(file, ec);
  if (status.type() == fs::file_type::not_found) return std::nullopt;
  if (status.type() == fs::file_type::directory) return fail(std::make_error_code(std::errc::is_a_directory).message());
  const Descriptor fd(open_retrying(file, O_RDONLY));
  if (!fd.valid()) return fail(last_os_error().message());
  std::string text;
  if (const auto failed = read_to_end(fd.get(), text)) return fail(failed.message());
  return text;
}

std::size_t remove_leftover_temporaries(const fs::path& file) {
  std::size_t removed = 0;
  for (const fs::path& leftover : temporary_names::siblings_of(file, temporary_names::write_suffix)) {
    if (std::error_code gone; fs::remove(leftover, gone)) ++removed;
  }
  return removed;
}

Result<OwnerOnlyFile> read_owner_only_file(const fs::path& file) {
  // Non-blocking, so that a FIFO put in the key's place cannot hang the opening.
  const Descriptor fd(open_retrying(file, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
  if (!fd.valid()) {
    if (errno == ENOENT) return OwnerOnlyFile{};
    if (errno == ELOOP) return OwnerOnlyFile{.bytes = std::nullopt, .exposed = "is a symbolic link"};
    return fail(last_os_error().message());
  }
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return fail(last_os_error().message());
  if (S_ISDIR(st.st_mode)) return fail(std::make_error_code(std::errc::is_a_directory).message());
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (st.st_uid != ::geteuid())
    return OwnerOnlyFile{.bytes = std::nullopt,
                         .exposed = "belongs to another user (uid " + std::to_string(st.st_uid) + ")"};
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
    return OwnerOnlyFile{.bytes = std::nullopt, .exposed = "is open to other users (mode " + octal_mode(st.st_mode) + ")"};

  std::string text;
  if (const auto failed = read_to_end(fd.get(), text)) return fail(failed.message());
  return OwnerOnlyFile{.bytes = std::move(text), .exposed = {}};
}

Result<> create_owner_only_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  // By name rather than through a descriptor, so that a folder we may write but not list still works.
  struct stat st{};
  if (::lstat(folder.c_str(), &st) != 0) return fail(last_os_error().message());
  // A symbolic link the user put there: what it points to is not ours to change.
  if (S_ISLNK(st.st_mode)) return {};
  constexpr mode_t owner_only = S_IRWXU;
  if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) != owner_only &&
      ::chmod(folder.c_str(), owner_only) != 0)
    return fail(last_os_error().message());
  return {};
}

Result<bool> create_new_owner_only_folder(const fs::path& folder) {
  // Never wider than 0700, so no one else can open it in between; the chmod only gives back owner bits
  // that the umask took.
  if (::mkdir(folder.c_str(), S_IRWXU) != 0) {
    if (errno == EEXIST) return false;
    return fail(last_os_error().message());
  }
  if (::chmod(folder.c_str(), S_IRWXU) != 0) return fail(last_os_error().message());
  return true;
}

Result<std::FILE*> open_owner_only_for_append(const fs::path& file) {
  constexpr mode_t owner_only = S_IRUSR | S_IWUSR;
  Descriptor fd(open_retrying(file, O_WRONLY | O_APPEND | O_CREAT, owner_only));
  if (!fd.valid()) return fail(last_os_error().message());
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0) return fail(last_os_error().message());
  // Only our own regular file: the mode of a device (or of another user's file) is not ours to set.
  if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 07777) != owner_only &&
      ::fchmod(fd.get(), owner_only) != 0)
    return fail(last_os_error().message());
  std::FILE* stream = ::fdopen(fd.get(), "ab");
  if (!stream) return fail(last_os_error().message());
  fd.release();
  return stream;
}

}  // namespace quorvel
