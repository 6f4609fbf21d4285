// Which messages count as our top frame's, across a new document's arrival.
#include "bridge/page_secrets.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel::bridge {
namespace {

// Every byte the same, or none at all.
class FilledRandom : public Random {
 public:
  explicit FilledRandom(std::byte value) : value_(value) {}
  Result<> fill(std::span<std::byte> out) override {
    std::fill(out.begin(), out.end(), value_);
    return {};
  }

 private:
  std::byte value_;
};

class FailingRandom : public Random {
 public:
  Result<> fill(std::span<std::byte>) override { return fail("no random source"); }
};

TEST(PageSecrets, AMessageCountsWithTheSecretOfTheDocumentShownOrOfTheOneComingIn) {
  FilledRandom ab(std::byte{0xab}), ones(std::byte{0x01});
  PageSecrets secrets;
  EXPECT_FALSE(secrets.opens(std::string(PageSecrets::kChars, '0') + "{}"));  // none drawn yet

  std::string first = secrets.draw(ab);
  std::string expected;
  for (std::size_t i = 0; i < PageSecrets::kBytes; ++i) expected += "ab";
  EXPECT_EQ(first, expected);
  EXPECT_TRUE(secrets.opens(first + "{}"));
  EXPECT_FALSE(secrets.opens(first.substr(0, PageSecrets::kChars - 1)));
  std::string altered = first;
  altered[PageSecrets::kChars - 1] = '0';
  EXPECT_FALSE(secrets.opens(altered + "{}"));

  const std::string second = secrets.draw(ones);
  EXPECT_NE(second, first);
  EXPECT_TRUE(secrets.opens(second + "{}"));
  EXPECT_TRUE(secrets.opens(first + "{}")) << "the document shown keeps its secret until the new one commits";
  secrets.committed();
  EXPECT_FALSE(secrets.opens(first + "{}"));
  EXPECT_TRUE(secrets.opens(second + "{}"));
}

TEST(PageSecrets, AFailedRandomSourceLeavesNoSecretAnyMessageMatches) {
  FilledRandom filled(std::byte{0x5a});
  FailingRandom failing;
  PageSecrets secrets;
  const std::string first = secrets.draw(filled);
  EXPECT_TRUE(secrets.draw(failing).empty());
  secrets.committed();
  EXPECT_FALSE(secrets.opens(first + "{}"));
  EXPECT_FALSE(secrets.opens(std::string(PageSecrets::kChars + 2, '\0')));
  EXPECT_FALSE(secrets.opens(""));
}

}  // namespace
}  // namespace quorvel::bridge
