#include "platform/linux/side_pieces.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvel::platform::linux_x11 {

namespace {

struct Frame {
  std::uint64_t sequence;
  std::uint64_t length;
};

// Far above any piece the transport hands out; a longer frame is a broken stream.
constexpr std::uint64_t kMaxPiece = 64u << 20;

bool send_all(int fd, const void* data, std::size_t size) {
  const auto* at = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::send(fd, at, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool receive_all(int fd, void* data, std::size_t size, int timeout_ms) {
  auto* at = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, at, size, MSG_DONTWAIT);
    if (n > 0) {
      at += n;
      size -= static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) return false;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
    pollfd ready{.fd = fd, .events = POLLIN, .revents = 0};
    const int polled = ::poll(&ready, 1, timeout_ms);
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
  }
  return true;
}

}  // namespace

bool write_piece(int fd, std::uint64_t sequence, std::span<const std::byte> bytes) {
  const Frame frame{sequence, bytes.size()};
  return send_all(fd, &frame, sizeof frame) && send_all(fd, bytes.data(), bytes.size());
}

bool read_piece(int fd, std::uint64_t sequence, int timeout_ms,
                const std::function<std::span<std::byte>(std::size_t length)>& room) {
  for (;;) {
    Frame frame{};
    if (!receive_all(fd, &frame, sizeof frame, timeout_ms) || frame.length > kMaxPiece || frame.sequence > sequence)
      return false;
    if (frame.sequence == sequence) {
      const std::span<std::byte> place = room(frame.length);
      return place.size() == frame.length && receive_all(fd, place.data(), place.size(), timeout_ms);
    }
    char skipped[16384];
    for (std::uint64_t left = frame.length; left > 0;) {
      const std::size_t n = left < sizeof skipped ? static_cast<std::size_t>(left) : sizeof skipped;
      if (!receive_all(fd, skipped, n, timeout_ms)) return false;
      left -= n;
    }
  }
}

PieceWriter::PieceWriter(int fd) : fd_(fd), thread_([this] { run(); }) {}

PieceWriter::~PieceWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  ::shutdown(fd_, SHUT_RDWR);  // a write blocked on a page that stopped reading returns now
  thread_.join();
  ::close(fd_);
}

std::uint64_t PieceWriter::send(std::string bytes) {
  std::uint64_t sequence = 0;
  {
    std::lock_guard lock(mutex_);
    sequence = next_++;
    queue_.emplace_back(sequence, std::move(bytes));
  }
  wake_.notify_one();
  return sequence;
}

void PieceWriter::run() {
  for (;;) {
    std::pair<std::uint64_t, std::string> piece;
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      piece = std::move(queue_.front());
      queue_.pop_front();
    }
    // A failed write means the page's process went away; its reader then has nothing to wait for.
    if (!write_piece(fd_, piece.first, std::as_bytes(std::span(piece.second)))) {
      broken_ = true;
      std::lock_guard lock(mutex_);
      queue_.clear();
    }
  }
}

}  // namespace quorvel::platform::linux_x11
