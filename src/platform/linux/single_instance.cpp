#include "platform/linux/single_instance.h"

#include "platform/linux/runtime_dir.h"
#include "base/text.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace quorvel::platform::linux_x11 {

namespace {

// Larger payloads are cut off: a launch's directory and arguments never come near this.
constexpr std::size_t kMaxPayload = 64 * 1024;
constexpr int kAckTimeoutMs = 5000;
// How long a launch keeps knocking while the lock's holder has not opened its socket yet.
constexpr auto kConnectPatience = std::chrono::seconds(2);
constexpr auto kConnectRetry = std::chrono::milliseconds(10);

bool fill_address(sockaddr_un& address, const std::string& path) {
  address = {};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool send_all(int fd, std::span<const std::byte> bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(n));
  }
  return true;
}

enum class Delivery { Delivered, NotListening, Failed };

// Sends the payload to the running instance and waits for its answer.
Delivery hand_over(const sockaddr_un& address, std::span<const std::byte> payload) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return Delivery::Failed;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return Delivery::NotListening;
  }
  if (!send_all(fd, payload)) {
    close(fd);
    return Delivery::Failed;
  }
  shutdown(fd, SHUT_WR);
  // Wait until the running instance has handled the launch, as a synchronous hand-over would.
  pollfd p{.fd = fd, .events = POLLIN, .revents = 0};
  if (poll(&p, 1, kAckTimeoutMs) > 0) {
    char ack = 0;
    [[maybe_unused]] auto n = ::read(fd, &ack, 1);
  }
  close(fd);
  return Delivery::Delivered;
}

}  // namespace

struct SocketSingleInstance::Pending {
  SocketSingleInstance* owner;
  std::vector<std::byte> bytes;
};

SocketSingleInstance::~SocketSingleInstance() { release(); }

void SocketSingleInstance::release() {
  if (watch_) g_source_remove(watch_);
  watch_ = 0;
  if (listen_fd_ >= 0) {
    close(listen_fd_);
    unlink(socket_path_.c_str());
  }
  if (lock_fd_ >= 0) close(lock_fd_);
  listen_fd_ = lock_fd_ = -1;
}

Result<SingleInstance::Outcome> SocketSingleInstance::acquire(std::span<const std::byte> payload) {
  auto dir = runtime_dir(identifier_);
  if (!dir) return fail(dir.error());
  const std::string lock_path = *dir + "/" + identifier_ + "-sim";
  socket_path_ = *dir + "/" + identifier_ + "-sic";
  sockaddr_un address{};
  if (!fill_address(address, socket_path_)) return fail("runtime directory path too long: " + *dir);

  lock_fd_ = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd_ < 0) return fail("cannot open instance lock: " + errno_text(errno));
  // The running instance takes the lock before it binds its socket, so a launch that comes in between
  // finds nobody listening yet: it keeps trying while the lock stays held, and takes the lock itself
  // if the holder goes away meanwhile.
  const auto deadline = std::chrono::steady_clock::now() + kConnectPatience;
  for (;;) {
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) == 0) break;
    if (errno != EWOULDBLOCK) return fail("cannot lock instance lock: " + errno_text(errno));
    const Delivery delivery = hand_over(address, payload);
    if (delivery == Delivery::NotListening && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(kConnectRetry);
      continue;
    }
    close(lock_fd_);
    lock_fd_ = -1;
    return delivery == Delivery::Delivered ? Outcome::HandedOver : Outcome::Independent;
  }

  unlink(socket_path_.c_str());  // left behind by an instance that did not exit cleanly
  listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) return fail("cannot create instance socket: " + errno_text(errno));
  const mode_t old_mask = umask(077);
  const int bound = bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  umask(old_mask);
  if (bound != 0 || ::listen(listen_fd_, 8) != 0) return fail("cannot listen on instance socket: " + errno_text(errno));
  return Outcome::First;
}

void SocketSingleInstance::listen(std::function<void(std::span<const std::byte>)> handler) {
  if (listen_fd_ < 0) return;
  handler_ = std::move(handler);
  watch_ = g_unix_fd_add(
      listen_fd_, G_IO_IN,
      [](gint, GIOCondition, gpointer self) -> gboolean {
        static_cast<SocketSingleInstance*>(self)->accept_one();
        return G_SOURCE_CONTINUE;
      },
      this);
}

void SocketSingleInstance::accept_one() {
  const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  ucred peer{};
  socklen_t length = sizeof peer;
  // Only launches of the same user may steer this instance.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != getuid()) {
    close(fd);
    return;
  }
  auto* pending = new Pending{this, {}};
  g_unix_fd_add_full(
      G_PRIORITY_DEFAULT, fd, G_IO_IN,
      [](gint client, GIOCondition, gpointer data) -> gboolean {
        auto* p = static_cast<Pending*>(data);
        std::byte buffer[4096];
        for (;;) {
          const ssize_t n = ::read(client, buffer, sizeof buffer);
          if (n < 0 && errno == EINTR) continue;
          if (n < 0 && errno == EAGAIN) return G_SOURCE_CONTINUE;
          const bool end = n <= 0;
          if (!end) p->bytes.insert(p->bytes.end(), buffer, buffer + n);
          const bool complete = end || p->bytes.back() == std::byte{0} || p->bytes.size() >= kMaxPayload;
          if (!complete) continue;
          if (n >= 0 && !p->bytes.empty() && p->owner->handler_) p->owner->handler_(p->bytes);
          const char ack = 1;
          [[maybe_unused]] auto w = ::send(client, &ack, 1, MSG_NOSIGNAL);
          close(client);
          return G_SOURCE_REMOVE;
        }
      },
      pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}

}  // namespace quorvel::platform::linux_x11
