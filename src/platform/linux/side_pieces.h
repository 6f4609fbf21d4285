#pragma once
// Body pieces for the page can bypass WebKit's message passing: the host writes them to a socket
// whose other end a small extension inside the web process reads straight into the page's typed
// arrays. WebKit copies every large message through fresh shared memory, which costs ten times more
// than the socket. Each piece is framed by its sequence number and length, so a reader that asks for
// piece N skips older pieces nobody took (a message dropped by a reload) and never reads a stray
// frame as the one it wants.
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace quorvel::platform::linux_x11 {

// Writes one framed piece, blocking until it is written. False when the peer is gone.
bool write_piece(int fd, std::uint64_t sequence, std::span<const std::byte> bytes);

// Reads frames until piece `sequence`, asking `room` for the place to put its bytes; false when the
// socket fails or closes, a frame is too long, a later piece comes first, or nothing moves for
// `timeout_ms`.
bool read_piece(int fd, std::uint64_t sequence, int timeout_ms,
                const std::function<std::span<std::byte>(std::size_t length)>& room);

// The host's end: pieces are written in the order given, by a thread of its own, so that the loop
// thread never waits for the page to read. Destroying it drops what is still queued.
class PieceWriter {
 public:
  explicit PieceWriter(int fd);  // takes the socket
  ~PieceWriter();
  PieceWriter(const PieceWriter&) = delete;
  PieceWriter& operator=(const PieceWriter&) = delete;

  // The sequence number the page asks for.
  std::uint64_t send(std::string bytes);
  // The page's end is gone (its process ended, or its reader gave up on a broken stream).
  bool broken() const { return broken_; }

 private:
  void run();

  const int fd_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::uint64_t, std::string>> queue_;
  std::uint64_t next_ = 1;
  bool stopping_ = false;
  std::atomic<bool> broken_ = false;
  std::thread thread_;
};

}  // namespace quorvel::platform::linux_x11
