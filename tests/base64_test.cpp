#include "platform/linux/base64.h"

#include <gtest/gtest.h>

#include "base/sealing.h"
#include "base/base64.h"

namespace quorvel {
namespace {

std::string encoded(std::string_view bytes) {
  std::string out;
  append_base64(out, bytes);
  return out;
}

TEST(Base64, KnownVectorsAndTheirPadding) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},          {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(encoded(bytes), text) << bytes;
}

TEST(Base64, AppendsAfterWhatIsThere) {
  std::string out = R"({"data":")";
  append_base64(out, "foobar");
  EXPECT_EQ(out, R"({"data":"Zm9vYmFy)");
}

// Every byte value at every position of a 3-byte group, and every tail length, against an
// independent encoder.
TEST(Base64, AgreesWithTheSealingEncoderOnEveryByteAndLength) {
  std::string bytes;
  // i * 7 with i = 3k + r runs through every byte value as k does, for each position r.
  for (int i = 0; i < 3 * 256 + 7; ++i) bytes += static_cast<char>((i * 7) & 0xff);
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{766},
                             std::size_t{767}, std::size_t{768}, bytes.size()})
    EXPECT_EQ(encoded(std::string_view(bytes).substr(0, length)), to_base64(bytes.substr(0, length)))
        << length;
}

}  // namespace
}  // namespace quorvel
