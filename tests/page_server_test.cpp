#include "bridge/page_server.h"

#include <gtest/gtest.h>

#include <map>
#include <string_view>

#include "bridge/assets.h"
#include "bridge/policy.h"

namespace quorvel::bridge {
namespace {

void expect_policy_headers(const platform::Resource& r) {
  EXPECT_EQ(r.headers.at("Content-Security-Policy"), bridge::policy::content_security_policy());
  EXPECT_EQ(r.headers.at("X-Content-Type-Options"), "nosniff");
}

TEST(ServePage, RootIsTheDocument) {
  const auto index = serve_page("/index.html");
  ASSERT_EQ(index.status, 200);
  EXPECT_EQ(index.mime, "text/html");
  EXPECT_NE(index.body.find("<div id=\"root\">"), std::string::npos);
  for (const char* path : {"/", "", "/?x=1", "/index.html?x=1", "/index.html#main"}) {
    const auto r = serve_page(path);
    EXPECT_EQ(r.status, 200) << path;
    EXPECT_EQ(r.body, index.body) << path;
    expect_policy_headers(r);
  }
}

TEST(ServePage, ScriptsAndStyleSheetsCarryExactTypes) {
  // Under nosniff the web view refuses a module script or style sheet with a loose type.
  const std::map<std::string_view, std::string_view> types = {
      {".html", "text/html"}, {".js", "text/javascript"}, {".css", "text/css"}, {".png", "image/png"}};
  for (const auto& entry : embedded_assets()) {
    const auto r = serve_page(std::string(entry.path));
    ASSERT_EQ(r.status, 200) << entry.path;
    EXPECT_EQ(r.body.size(), entry.size) << entry.path;
    expect_policy_headers(r);
    const auto type = types.find(entry.path.substr(entry.path.rfind('.')));
    ASSERT_NE(type, types.end()) << entry.path;
    EXPECT_EQ(r.mime, type->second) << entry.path;
  }
}

TEST(ServePage, AnythingElseIsNotFoundWithTheSameHeaders) {
  for (const char* path : {"/missing.js", "/../index.html", "/assets/../index.html", "/assets/", "index.html"}) {
    const auto r = serve_page(path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.mime, "text/plain; charset=utf-8") << path;
    EXPECT_FALSE(r.body.empty()) << path;
    expect_policy_headers(r);
  }
}

}  // namespace
}  // namespace quorvel::bridge
