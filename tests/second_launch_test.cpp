#include "second_launch.h"
#include "base/text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using ::testing::ElementsAre;

std::string text(const std::vector<std::byte>& bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

TEST(SecondLaunch, PayloadIsDirectoryBarArgumentsAndOneZeroByte) {
  const std::vector<std::string> args{"/usr/bin/quorvel"};
  EXPECT_EQ(text(encode_second_launch("/home/ann", args)), std::string("/home/ann|/usr/bin/quorvel\0", 27));
  const std::vector<std::string> two{"/usr/bin/quorvel", "--a b"};
  EXPECT_EQ(text(encode_second_launch("/", two)), std::string("/|/usr/bin/quorvel|--a b\0", 25));
}

TEST(SecondLaunch, DirectoryThatIsNotTextIsSentEmpty) {
  const std::vector<std::string> args{"/q"};
  EXPECT_EQ(text(encode_second_launch("/home/\xff", args)), std::string("|/q\0", 4));
}

struct DecodeCase {
  std::string payload;
  std::string directory;
  std::vector<std::string> args;
};

class Decode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, SplitsAtEveryBar) {
  const auto& c = GetParam();
  const auto* bytes = reinterpret_cast<const std::byte*>(c.payload.data());
  const auto launch = decode_second_launch({bytes, c.payload.size()});
  EXPECT_EQ(launch.directory, c.directory);
  EXPECT_EQ(launch.args, c.args);
}

INSTANTIATE_TEST_SUITE_P(
    Payloads, Decode,
    ::testing::Values(DecodeCase{std::string("/home/ann|/usr/bin/quorvel\0", 27), "/home/ann", {"/usr/bin/quorvel"}},
                      // A bar inside a directory or argument cannot be told apart.
                      DecodeCase{std::string("/a|b|/q|x\0", 10), "/a", {"b", "/q", "x"}},
                      DecodeCase{std::string("|/q\0", 4), "", {"/q"}},
                      // Bytes after the zero byte are not part of the text; a missing zero ends at the end.
                      DecodeCase{std::string("/d|/q\0junk|x", 12), "/d", {"/q"}},
                      DecodeCase{"/d|/q", "/d", {"/q"}},
                      DecodeCase{"", "", {}}));

TEST(SecondLaunch, OnlyTheCaptureArgumentAfterTheProgramAsksForACapture) {
  using Args = std::vector<std::string>;
  EXPECT_TRUE(asks_for_capture(Args{"/usr/bin/quorvel", "--capture"}));
  EXPECT_TRUE(asks_for_capture(Args{"quorvel", "--other", "--capture"}));
  EXPECT_FALSE(asks_for_capture(Args{"--capture"})) << "the program's own path is no argument";
  EXPECT_FALSE(asks_for_capture(Args{"quorvel", "--capture=1"}));
  EXPECT_FALSE(asks_for_capture(Args{"quorvel", "--CAPTURE"}));
  EXPECT_FALSE(asks_for_capture(Args{}));
}

TEST(Utf8, ValidityTable) {
  EXPECT_TRUE(is_valid_utf8("déjà vu \xe2\x80\xa8 \xf0\x9f\x98\x80"));
  for (const char* bad : {"\xff", "\xc3", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\xe2\x82"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

}  // namespace
}  // namespace quorvel
