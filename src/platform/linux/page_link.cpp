/*
 * Carries framed messages both ways over a non-blocking socket, driven by the GLib main loop.
 * Sending writes what the socket takes at once and queues the rest, which is flushed as the socket
 * becomes writable. Received bytes go through the frame reader, and each frame it completes is
 * passed to the handler. A closed peer, a socket error or a bad header closes the link, and sends
 * fail from then on.
 */
#include "platform/linux/page_link.h"

#include <fcntl.h>
#include <glib-unix.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

namespace quorvel::platform::linux_x11 {

namespace {

// Sent as raw memory, so both ends must agree on this layout and byte order. The text follows it,
// then the bytes.
struct Header {
  std::uint64_t text_length;
  std::uint64_t has_bytes;
  std::uint64_t bytes_length;
  std::uint64_t piece;
};

// Reading stops after this much in one turn of the loop, so that a long message does not keep the
// loop from everything else; the rest is read on the next turn.
constexpr std::size_t kReadPerTurn = 1u << 20;

}  // namespace

// Cuts complete frames off the buffered input and keeps a partial one for the next call. A header
// with text 5 and bytes 3 needs 32 + 5 + 3 = 40 bytes; with 39 the loop waits. False means a bad
// header: the next frame's start is then unknown, so later calls fail too.
bool FrameReader::feed(std::string_view data, std::vector<LinkFrame>& frames) {
  if (broken_) return false;
  buffer_.append(data);
  for (;;) {
    const std::size_t available = buffer_.size() - offset_;
    if (available < sizeof(Header)) break;
    Header header;
    std::memcpy(&header, buffer_.data() + offset_, sizeof header);
    // Subtracting instead of adding the lengths avoids overflow, and the first test keeps the
    // difference from wrapping. With a limit of 100 and text of 60, bytes may be at most 40.
    if (header.text_length > limit_ || header.bytes_length > limit_ - header.text_length || header.has_bytes > 1 ||
        (!header.has_bytes && header.bytes_length != 0)) {
      broken_ = true;
      buffer_.clear();
      offset_ = 0;
      return false;
    }
    const std::size_t length = sizeof header + header.text_length + header.bytes_length;
    if (available < length) break;
    const char* at = buffer_.data() + offset_ + sizeof header;
    LinkFrame frame{.text = std::string(at, header.text_length), .piece = header.piece};
    if (header.has_bytes) frame.bytes.emplace(at + header.text_length, header.bytes_length);
    frames.push_back(std::move(frame));
    offset_ += length;
  }
  // Drop what was read once it is most of the buffer; a partial frame waits at the front.
  if (offset_ > 0 && offset_ * 2 >= buffer_.size()) {
    // Waiting for the halfway mark means an erase never moves more bytes than it drops.
    buffer_.erase(0, offset_);
    offset_ = 0;
  }
  return true;
}

LinkEnd::LinkEnd(int fd, std::uint64_t read_limit, std::function<void(LinkFrame)> on_frame)
    : fd_(fd), reader_(read_limit), on_frame_(std::move(on_frame)) {
  // A negative descriptor gives a link that is closed from the start.
  if (fd_ < 0) return;
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK);
  read_watch_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_readable, this);
}

// on_readable holds its own reference to the flag, so it can still see that this object is gone.
LinkEnd::~LinkEnd() {
  *alive_ = false;
  close_link();
}

// Drops unsent output; a repeated call does nothing.
void LinkEnd::close_link() {
  if (read_watch_) g_source_remove(read_watch_);
  if (write_watch_) g_source_remove(write_watch_);
  read_watch_ = write_watch_ = 0;
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  waiting_.clear();
}

// True means written or queued, not received by the peer.
bool LinkEnd::send(std::string_view text, const std::string* bytes, std::uint64_t piece) {
  if (fd_ < 0) return false;
  const Header header{text.size(), bytes ? 1u : 0u, bytes ? bytes->size() : 0u, piece};
  std::array<iovec, 3> parts{{{const_cast<Header*>(&header), sizeof header},
                              {const_cast<char*>(text.data()), text.size()},
                              {bytes ? const_cast<char*>(bytes->data()) : nullptr, bytes ? bytes->size() : 0}}};
  std::size_t written = 0;
  // With older output waiting, a direct write would land in the middle of an earlier frame.
  if (waiting_.empty()) {
    // Straight to the socket when nothing is queued before it: the common case costs one call.
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = parts.size();
    ssize_t n;
    do n = sendmsg(fd_, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      close_link();
      return false;
    }
    written = n > 0 ? static_cast<std::size_t>(n) : 0;
  }
  // Skips what was written and queues the remainder. If 35 bytes went out, the 32-byte header is
  // done, text is queued from its byte 3, and the attachment whole.
  for (const iovec& part : parts) {
    if (written >= part.iov_len) {
      written -= part.iov_len;
      continue;
    }
    waiting_.append(static_cast<const char*>(part.iov_base) + written, part.iov_len - written);
    written = 0;
  }
  if (!waiting_.empty() && !write_watch_)
    write_watch_ = g_unix_fd_add(fd_, static_cast<GIOCondition>(G_IO_OUT | G_IO_HUP | G_IO_ERR), on_writable, this);
  return true;
}

void LinkEnd::flush() {
  std::size_t done = 0;
  while (done < waiting_.size()) {
    const ssize_t n = ::send(fd_, waiting_.data() + done, waiting_.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    if (n <= 0) {
      close_link();
      return;
    }
    done += static_cast<std::size_t>(n);
  }
  waiting_.erase(0, done);
}

gboolean LinkEnd::on_writable(gint, GIOCondition, gpointer self) {
  auto* link = static_cast<LinkEnd*>(self);
  link->flush();
  if (link->fd_ >= 0 && !link->waiting_.empty()) return G_SOURCE_CONTINUE;
  link->write_watch_ = 0;  // removed by returning, or already by close_link
  return G_SOURCE_REMOVE;
}

gboolean LinkEnd::on_readable(gint, GIOCondition, gpointer self) {
  auto* link = static_cast<LinkEnd*>(self);
  std::vector<LinkFrame> frames;
  bool open = true;
  std::array<char, 64 * 1024> chunk;
  for (std::size_t total = 0; total < kReadPerTurn;) {
    const ssize_t n = ::recv(link->fd_, chunk.data(), chunk.size(), MSG_DONTWAIT);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
    // Zero means the peer closed. Testing n first keeps a negative count from becoming a huge
    // length.
    if (n <= 0 || !link->reader_.feed({chunk.data(), static_cast<std::size_t>(n)}, frames)) {
      open = false;
      break;
    }
    total += static_cast<std::size_t>(n);
  }
  // Frames that came before a failure still count.
  const std::shared_ptr<bool> alive = link->alive_;
  for (auto& frame : frames) {
    link->on_frame_(std::move(frame));
    if (!*alive) return G_SOURCE_REMOVE;  // the handler destroyed this end, and its watch with it
  }
  // A handler's failed send may have closed the link, and its read watch, during the loop above.
  if (open || link->fd_ < 0) return link->fd_ >= 0 ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  link->read_watch_ = 0;  // removed by returning
  link->close_link();
  return G_SOURCE_REMOVE;
}

}  // namespace quorvel::platform::linux_x11
