// Which messages count as our top frame's, across a new document's arrival.
#include "base/page_secrets.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace quorvel {
namespace {

auto filled_with(std::byte value) {
  return [value](std::span<std::byte> out) {
    std::fill(out.begin(), out.end(), value);
    return true;
  };
}

bool failing(std::span<std::byte>) { return false; }

TEST(PageSecrets, AMessageCountsWithTheSecretOfTheDocumentShownOrOfTheOneComingIn) {
  PageSecrets secrets;
  EXPECT_FALSE(secrets.opens(std::string(PageSecrets::kChars, '0') + "{}"));  // none drawn yet

  std::string first = secrets.draw(filled_with(std::byte{0xab}));
  std::string expected;
  for (std::size_t i = 0; i < PageSecrets::kBytes; ++i) expected += "ab";
  EXPECT_EQ(first, expected);
  EXPECT_TRUE(secrets.opens(first + "{}"));
  EXPECT_FALSE(secrets.opens(first.substr(0, PageSecrets::kChars - 1)));
  std::string altered = first;
  altered[PageSecrets::kChars - 1] = '0';
  EXPECT_FALSE(secrets.opens(altered + "{}"));

  const std::string second = secrets.draw(filled_with(std::byte{0x01}));
  EXPECT_NE(second, first);
  EXPECT_TRUE(secrets.opens(second + "{}"));
  EXPECT_TRUE(secrets.opens(first + "{}")) << "the document shown keeps its secret until the new one commits";
  secrets.committed();
  EXPECT_FALSE(secrets.opens(first + "{}"));
  EXPECT_TRUE(secrets.opens(second + "{}"));
}

TEST(PageSecrets, AFailedRandomSourceLeavesNoSecretAnyMessageMatches) {
  PageSecrets secrets;
  const std::string first = secrets.draw(filled_with(std::byte{0x5a}));
  EXPECT_TRUE(secrets.draw(failing).empty());
  secrets.committed();
  EXPECT_FALSE(secrets.opens(first + "{}"));
  EXPECT_FALSE(secrets.opens(std::string(PageSecrets::kChars + 2, '\0')));
  EXPECT_FALSE(secrets.opens(""));
}

}  // namespace
}  // namespace quorvel
