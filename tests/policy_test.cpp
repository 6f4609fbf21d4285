#include "bridge/policy.h"

#include <gtest/gtest.h>

#include "build_config.h"

namespace quorvel::bridge::policy {
namespace {

TEST(ContentSecurityPolicy, DirectivesAndSourcesInOrder) {
  const std::string expected = "default-src 'self'; connect-src 'self' http://localhost:8080 " +
                               std::string(build::service_url) +
                               "; script-src 'self'; style-src 'self' 'unsafe-inline'; "
                               "img-src 'self' data: asset: https://asset.localhost";
  EXPECT_EQ(content_security_policy(), expected);
}

TEST(Permissions, OnlyTheTableIsAllowed) {
  for (const char* op : {"clipboard.read_text", "event.listen", "http.fetch_send", "log.write", "opener.open_url",
                         "process.restart", "store.save", "updater.download_and_install", "window.start_dragging",
                         "window.set_visible_area"})
    EXPECT_TRUE(permitted(op)) << op;
  for (const char* op : {"", "store", "store.", "fs.read_file", "shell.execute", "window.close", "window.set_size",
                         "http.fetch_send ", "Store.get", "cmd:paste_result"})
    EXPECT_FALSE(permitted(op)) << op;
}

TEST(Matching, StarStandsForAnyRun) {
  struct Case {
    const char* pattern;
    const char* address;
    bool match;
  };
  for (const auto& c : std::initializer_list<Case>{{"a*", "a", true},
                                                   {"a*", "abc", true},
                                                   {"a*c", "abbbc", true},
                                                   {"a*c", "abcd", false},
                                                   {"*", "", true},
                                                   {"a*b*c", "axbyc", true},
                                                   {"a*b*c", "axbyd", false},
                                                   {"abc", "ab", false},
                                                   {"ab", "abc", false}})
    EXPECT_EQ(matches(c.pattern, c.address), c.match) << c.pattern << " " << c.address;
}

TEST(Scopes, FetchAndOpenAddresses) {
  const std::string base(build::service_url);
  const std::string host = base.substr(base.find("://") + 3);
  struct Case {
    std::string url;
    bool fetch, open;
  };
  const std::vector<Case> cases = {
      {base + "/api/rewrite", true, false},
      {base + "/about", true, true},
      {base + "/about?tab=team", true, true},
      {base + "/account", true, true},
      {base + "/account/billing?x=1", true, true},
      {"http://localhost:8080/api/rewrite", true, false},
      {"http://localhost:8080/about", true, true},
      {"http://localhost:8080/account", true, true},
      {base, false, false},  // no path at all
      {"https://" + host + ".evil.com/about", false, false},
      {"https://" + host + "@evil.com/about", false, false},
      {"https://evil.com/" + host + "/about", false, false},
      {"HTTPS://" + host + "/about", false, false},
      {"http://localhost:8081/about", false, false},
      {"https://localhost:8080/about", false, false},
      {"file:///etc/passwd", false, false},
      {"javascript:alert(1)", false, false},
      {"", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(in_fetch_scope(c.url), c.fetch) << c.url;
    EXPECT_EQ(in_open_scope(c.url), c.open) << c.url;
  }
}

}  // namespace
}  // namespace quorvel::bridge::policy
