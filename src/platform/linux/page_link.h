#pragma once
// The page's messages, both ways, over a socket between the host and the extension in the web
// process. WebKit's own message passing hands each message through an extra thread in each process
// and answers every script call with a message of its own: a round trip costs about four times what
// it costs on a socket that each side's main loop watches.
//
// A frame is four 64-bit numbers (text length, whether bytes follow, their length, a side piece
// number), the text and the bytes. The page sends text only; the host adds a reply's body piece as
// bytes, or as the number of a piece written to the side socket (side_pieces.h).
#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform::linux_x11 {

struct LinkFrame {
  std::string text;
  std::optional<std::string> bytes;
  std::uint64_t piece = 0;  // 0: none
};

// Collects frames from the bytes as they arrive.
class FrameReader {
 public:
  // A frame whose text and bytes together exceed `limit` ends the stream: nothing after it can be trusted.
  explicit FrameReader(std::uint64_t limit) : limit_(limit) {}

  // Appends each frame completed by `data` to `frames`; false once the stream is broken.
  bool feed(std::string_view data, std::vector<LinkFrame>& frames);

 private:
  std::uint64_t limit_;
  std::string buffer_;
  std::size_t offset_ = 0;  // where the unread bytes of buffer_ begin
  bool broken_ = false;
};

// One end of the link, served by the default GLib main context of the thread that made it. Frames go to
// `on_frame` as they arrive; sending never blocks: what the socket does not take now waits for it.
class LinkEnd {
 public:
  // Takes the socket.
  LinkEnd(int fd, std::uint64_t read_limit, std::function<void(LinkFrame)> on_frame);
  ~LinkEnd();
  LinkEnd(const LinkEnd&) = delete;
  LinkEnd& operator=(const LinkEnd&) = delete;

  // False when the link is broken (then nothing is sent).
  bool send(std::string_view text, const std::string* bytes = nullptr, std::uint64_t piece = 0);
  // The other end is gone, or sent a frame beyond the limit.
  bool broken() const { return fd_ < 0; }

 private:
  static gboolean on_readable(gint fd, GIOCondition condition, gpointer self);
  static gboolean on_writable(gint fd, GIOCondition condition, gpointer self);
  void flush();
  void close_link();

  int fd_;
  FrameReader reader_;
  std::function<void(LinkFrame)> on_frame_;
  std::string waiting_;  // bytes the socket has not taken yet
  guint read_watch_ = 0;
  guint write_watch_ = 0;
  // Cleared when this end is destroyed, so that reading stops if a frame's handler destroys it.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace quorvel::platform::linux_x11
