/*
 * Tests the framed link between two processes, inside one process. The FrameReader tests feed it
 * hand-built bytes in pieces of chosen sizes; the Link tests join two LinkEnd objects by a socket
 * pair and turn the GLib main loop until the frames have arrived or the link has broken. Received
 * frames are collected in vectors by the handlers, so nothing shows up there until the loop has
 * run.
 */
#include "platform/linux/page_link.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>

namespace quorvel::platform::linux_x11 {
namespace {

// A frame as the other process writes it: four 64-bit numbers, the text, the bytes.
std::string frame(std::string_view text, std::uint64_t has_bytes = 0, std::string_view bytes = {},
                  std::uint64_t piece = 0, std::uint64_t bytes_length = UINT64_MAX) {
  // UINT64_MAX stands for the true size of the bytes; any other value is written as it is, so a
  // test can announce a length that does not match. The numbers go out in the machine's own byte
  // order, 32 bytes in all.
  const std::uint64_t header[4] = {text.size(), has_bytes, bytes_length == UINT64_MAX ? bytes.size() : bytes_length,
                                   piece};
  std::string out(reinterpret_cast<const char*>(header), sizeof header);
  out += text;
  out += bytes;
  return out;
}

TEST(FrameReader, FramesComeWholeHoweverTheBytesAreCut) {
  const std::string stream = frame("{\"id\":1}") + frame("{}", 1, std::string("\0\xff", 2)) + frame("", 1, "") +
                             frame("piece", 0, "", 7);
  // The stream is 145 bytes long. Pieces of 1 and 5 split the headers, 33 ends one byte into the
  // first text, and the last cut passes all four frames at once.
  for (std::size_t cut : {std::size_t{1}, std::size_t{5}, std::size_t{33}, stream.size()}) {
    FrameReader reader(1024);
    std::vector<LinkFrame> frames;
    for (std::size_t at = 0; at < stream.size(); at += cut)
      ASSERT_TRUE(reader.feed(std::string_view(stream).substr(at, cut), frames));
    ASSERT_EQ(frames.size(), 4u) << "cut " << cut;
    EXPECT_EQ(frames[0].text, "{\"id\":1}");
    EXPECT_FALSE(frames[0].bytes.has_value());
    EXPECT_EQ(frames[1].bytes, std::string("\0\xff", 2));
    // An empty attachment is not a missing one: the page still gets its (empty) data.
    EXPECT_EQ(frames[2].bytes, std::string());
    EXPECT_EQ(frames[3].piece, 7u);
    EXPECT_FALSE(frames[3].bytes.has_value());
  }
}

TEST(FrameReader, AFrameItCannotTrustBreaksTheStreamForGood) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  // With a limit of 16, the first two cases reach 17. In the third, text and bytes add up to
  // UINT64_MAX, and adding the 32 header bytes would wrap to 31, which looks small enough.
  const Case cases[] = {
      {"text over the limit", frame(std::string(17, 'x'))},
      {"text and bytes over the limit", frame(std::string(10, 'x'), 1, std::string(7, 'y'))},
      {"a length that wraps around", frame("x", 1, "", 0, UINT64_MAX - 1)},
      {"bytes announced without the flag", frame("x", 0, "yy")},
      {"a flag that is not 0 or 1", frame("x", 2, "")},
  };
  for (const auto& c : cases) {
    FrameReader reader(16);
    std::vector<LinkFrame> frames;
    EXPECT_FALSE(reader.feed(frame("ok") + c.bytes, frames)) << c.name;
    EXPECT_EQ(frames.size(), 1u) << c.name << ": the frame before it still counts";
    // A correct frame is refused as well, because after a bad header the reader cannot know where
    // the next frame begins.
    EXPECT_FALSE(reader.feed(frame("ok"), frames)) << c.name;
    EXPECT_EQ(frames.size(), 1u) << c.name;
  }
}

class Link : public testing::Test {
 protected:
  Link() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    host = std::make_unique<LinkEnd>(ends[0], kLimit, [this](LinkFrame f) { at_host.push_back(std::move(f)); });
    page = std::make_unique<LinkEnd>(ends[1], kLimit, [this](LinkFrame f) { at_page.push_back(std::move(f)); });
  }

  // Turns the loop until `done` or nothing has happened for a while.
  template <class Done>
  void run_until(Done done) {
    // The iteration does not block. Each idle turn sleeps one millisecond, so about 0.2 seconds
    // without an event ends the wait, and any event starts the count again. The assertions after
    // the call must therefore check the result themselves.
    for (int idle = 0; !done() && idle < 200;) {
      if (g_main_context_iteration(nullptr, FALSE)) {
        idle = 0;
      } else {
        ++idle;
        g_usleep(1000);
      }
    }
  }

  static constexpr std::uint64_t kLimit = 16u << 20;
  // Declared before the ends, so destroyed after them: the handlers write into these vectors.
  std::vector<LinkFrame> at_host, at_page;
  std::unique_ptr<LinkEnd> host, page;
};

TEST_F(Link, CarriesFramesBothWaysInOrderEvenWhenTheSocketIsFull) {
  // Four megabytes do not fit in the socket: the rest waits and goes as the reader takes it.
  const std::string big(4u << 20, 'b');
  // A true result means the frame was accepted, not that it has been delivered.
  ASSERT_TRUE(host->send("{\"id\":1}", &big));
  ASSERT_TRUE(host->send("{\"id\":2}", nullptr, 9));
  ASSERT_TRUE(page->send("{\"op\":\"a\"}"));
  ASSERT_TRUE(page->send("{\"op\":\"b\"}"));
  run_until([&] { return at_page.size() == 2 && at_host.size() == 2; });

  ASSERT_EQ(at_page.size(), 2u);
  EXPECT_EQ(at_page[0].text, "{\"id\":1}");
  EXPECT_TRUE(at_page[0].bytes == big);
  EXPECT_EQ(at_page[1].piece, 9u);
  ASSERT_EQ(at_host.size(), 2u);
  EXPECT_EQ(at_host[0].text, "{\"op\":\"a\"}");
  EXPECT_EQ(at_host[1].text, "{\"op\":\"b\"}");
}

TEST_F(Link, AGonePeerBreaksTheLink) {
  page.reset();
  // The loop is not turned here, so the send itself has to notice the closed socket.
  EXPECT_FALSE(host->send("after the page is gone"));
  EXPECT_TRUE(host->broken());
}

TEST_F(Link, AFrameOverTheLimitClosesTheLinkAtBothEnds) {
  ASSERT_TRUE(page->send("fine"));
  // The sender accepts a frame one byte over the limit; it is the receiving end that refuses it.
  // The page learns of this only through the loop, so the wait covers both ends.
  ASSERT_TRUE(page->send(std::string(kLimit + 1, 'x')));
  run_until([&] { return host->broken() && page->broken(); });
  EXPECT_TRUE(host->broken());
  EXPECT_TRUE(page->broken());
  ASSERT_EQ(at_host.size(), 1u);
  EXPECT_EQ(at_host[0].text, "fine");
}

TEST_F(Link, AHandlerMayDropItsOwnEndWhileFramesAreStillComing) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  std::unique_ptr<LinkEnd> reader;
  int seen = 0;
  reader = std::make_unique<LinkEnd>(ends[0], kLimit, [&](LinkFrame) {
    ++seen;
    // Destroys the LinkEnd, and with it this running handler, from inside its own call. The
    // counter is raised first because the captures may not be used afterwards.
    reader.reset();
  });
  LinkEnd writer(ends[1], kLimit, nullptr);
  ASSERT_TRUE(writer.send("one"));
  ASSERT_TRUE(writer.send("two"));
  run_until([&] { return !reader; });
  // Further turns give the second frame, or an event source left behind, the chance to call the
  // handler again.
  for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace quorvel::platform::linux_x11
