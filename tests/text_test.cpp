#include "base/text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {
namespace {

TEST(PlainUrl, RefusesWhatCouldSplitOrForgeAnArgument) {
  struct Case {
    std::string url;
    bool plain;
  };
  const std::vector<Case> cases = {
      {"https://example.test/device?code=ABCD-1234&x=%22q%22", true},
      {"http://127.0.0.1:8443/verify#top", true},
      {"https://b\xc3\xbc" "cher.example/caf\xc3\xa9", true},
      {"https://x.test/a b", false},
      {"https://x.test/\" --new-window file:///etc/passwd", false},
      {"https://x.test/it's", false},
      {"https://x.test/\n[2025-01-01] [INFO] [app] Signed in", false},
      {"https://x.test/\r", false},
      {"https://x.test/\t", false},
      {std::string("https://x.test/\0", 16), false},
      {"https://x.test/\x1b[2J", false},
      {"https://x.test/\x7f", false},
      {"https://x.test/\xc2\x85", false},       // NEL
      {"https://x.test/\xc2\xa0", false},       // no-break space
      {"https://x.test/\xe3\x80\x80", false},   // ideographic space
      {"https://x.test/\xff", false},           // not UTF-8
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_plain_url(c.url).has_value(), c.plain) << c.url;
}

// One reading for the transport's address check and the updater's https rule.
TEST(SchemeOf, LettersFirstThenSchemeCharactersUpToTheColonInLowerCase) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"https://example.test/x", "https"},
      {"HTTPS://example.test", "https"},
      {"git+ssh://host/repo", "git+ssh"},
      {"a1.-+:rest", "a1.-+"},
      {"https", std::nullopt},          // no colon: a path, not a scheme
      {"://host", std::nullopt},
      {"1http://host", std::nullopt},
      {"ht tp://host", std::nullopt},
      {"/relative:path", std::nullopt},
      {"\xc3\xa9x://host", std::nullopt},
  };
  for (const auto& [url, scheme] : cases) EXPECT_EQ(scheme_of(url), scheme) << url;
}

}  // namespace
}  // namespace quorvel
