#include "platform/linux/side_pieces.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <random>

namespace quorvel::platform::linux_x11 {
namespace {

class SidePieces : public testing::Test {
 protected:
  SidePieces() {
    int ends[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    writer_end = ends[0];
    reader_end = ends[1];
  }
  ~SidePieces() override {
    if (writer_end >= 0) close(writer_end);
    close(reader_end);
  }

  // Piece `sequence` as the page would get it, or nothing.
  std::optional<std::string> read(std::uint64_t sequence, int timeout_ms = 2000) {
    std::string bytes;
    const bool read = read_piece(reader_end, sequence, timeout_ms, [&](std::size_t length) {
      bytes.resize(length);
      return std::as_writable_bytes(std::span(bytes));
    });
    if (!read) return std::nullopt;
    return bytes;
  }

  void write(std::uint64_t sequence, std::string_view bytes) {
    ASSERT_TRUE(write_piece(writer_end, sequence, std::as_bytes(std::span(bytes))));
  }

  int writer_end = -1;
  int reader_end = -1;
};

TEST_F(SidePieces, ArriveWholeAndInOrderThroughTheWriterThread) {
  // Larger than the socket's buffer, so the writer blocks until the reader drains it.
  std::string big(4 << 20, '\0');
  std::mt19937 random(5);
  for (auto& byte : big) byte = static_cast<char>(random());
  {
    PieceWriter writer(writer_end);
    writer_end = -1;
    EXPECT_EQ(writer.send(big), 1u);
    EXPECT_EQ(writer.send(""), 2u);
    EXPECT_EQ(writer.send("tail"), 3u);
    EXPECT_EQ(read(1), big);
    EXPECT_EQ(read(2), "");
    EXPECT_EQ(read(3), "tail");
    EXPECT_FALSE(writer.broken());
  }
  // The writer closed its end: nothing more comes.
  EXPECT_EQ(read(4), std::nullopt);
}

TEST_F(SidePieces, ThatNobodyTookAreSkipped) {
  write(1, "lost to a reload");
  write(2, std::string(100000, 'x'));
  write(3, "wanted");
  EXPECT_EQ(read(3), "wanted");
}

TEST_F(SidePieces, AreNotReadPastALaterPiece) {
  write(5, "later");
  EXPECT_EQ(read(4), std::nullopt);
}

TEST_F(SidePieces, ThatAreCutShortOrNeverComeFail) {
  // A frame that announces more than follows before the writer goes away.
  const std::uint64_t frame[2] = {1, 100};
  ASSERT_EQ(::write(writer_end, frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
  ASSERT_EQ(::write(writer_end, "short", 5), 5);
  EXPECT_EQ(read(1, 50), std::nullopt);  // nothing moves: the wait ends
  close(writer_end);
  writer_end = -1;
  EXPECT_EQ(read(1), std::nullopt);
}

TEST_F(SidePieces, WithAnImpossibleLengthFail) {
  const std::uint64_t frame[2] = {1, std::uint64_t{1} << 40};
  ASSERT_EQ(::write(writer_end, frame, sizeof frame), static_cast<ssize_t>(sizeof frame));
  bool asked = false;
  EXPECT_FALSE(read_piece(reader_end, 1, 50, [&](std::size_t) {
    asked = true;
    return std::span<std::byte>();
  }));
  EXPECT_FALSE(asked);
}

TEST_F(SidePieces, WriterReportsAReaderThatWentAway) {
  PieceWriter writer(writer_end);
  writer_end = -1;
  close(reader_end);
  reader_end = socket(AF_UNIX, SOCK_STREAM, 0);  // something for the fixture to close
  writer.send("nobody reads this");
  // The failed write is reported once the thread has tried it.
  for (int i = 0; i < 1000 && !writer.broken(); ++i) usleep(1000);
  EXPECT_TRUE(writer.broken());
}

}  // namespace
}  // namespace quorvel::platform::linux_x11
