#include "platform/windows/web_address.h"

#include <gtest/gtest.h>

namespace quorvel::platform::win32 {
namespace {

TEST(WebAddress, OriginAndPath) {
  struct Case {
    const char* uri;
    const char* origin;
    const char* path;
  };
  const Case cases[] = {
      {"https://quorvel.localhost/index.html", "https://quorvel.localhost", "/index.html"},
      {"https://quorvel.localhost", "https://quorvel.localhost", "/"},
      {"https://quorvel.localhost/assets/app.js?v=2#top", "https://quorvel.localhost", "/assets/app.js"},
      {"HTTPS://Quorvel.LocalHost/", "https://quorvel.localhost", "/"},
      {"http://localhost:8080/about", "http://localhost:8080", "/about"},
      {"http://quorvel.localhost/index.html", "http://quorvel.localhost", "/index.html"},
      // The user information is no part of the origin: a look-alike stays a look-alike.
      {"https://quorvel.localhost@evil.example/x", "https://evil.example", "/x"},
      {"https://quorvel.localhost.evil.example/", "https://quorvel.localhost.evil.example", "/"},
      {"about:blank", "", "about:blank"},
      {"data:text/html,<p>", "", "data:text/html,<p>"},
      {"https:///nohost", "", "/nohost"},
      {"", "", "/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
    EXPECT_EQ(path_of(c.uri), c.path) << c.uri;
  }
}

}  // namespace
}  // namespace quorvel::platform::win32
