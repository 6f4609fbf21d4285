#include "bridge/assets.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>
#include <vector>

namespace quorvel::bridge {
namespace {

std::string extension(std::string_view path) {
  const auto dot = path.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(path.substr(dot));
}

TEST(EmbeddedAssets, EveryFileInflatesToItsRecordedSize) {
  ASSERT_FALSE(embedded_assets().empty());
  for (const auto& entry : embedded_assets()) {
    const auto asset = find_asset(entry.path);
    ASSERT_TRUE(asset) << entry.path;
    EXPECT_EQ(asset->body.size(), entry.size) << entry.path;
    EXPECT_EQ(asset->mime, entry.mime) << entry.path;
  }
}

TEST(EmbeddedAssets, HoldsOneDocumentOneScriptOneStyleSheetAndTheLogo) {
  std::multiset<std::string> kinds;
  for (const auto& entry : embedded_assets()) kinds.insert(extension(entry.path));
  EXPECT_EQ(kinds, (std::multiset<std::string>{".html", ".js", ".css", ".png"}));
  EXPECT_TRUE(find_asset("/index.html"));
  EXPECT_TRUE(find_asset("/Q_logo.png"));
}

TEST(EmbeddedAssets, DocumentLoadsOnlyEmbeddedFilesAndNoInlineScript) {
  const auto index = find_asset("/index.html");
  ASSERT_TRUE(index);
  const std::string& html = index->body;

  // A strict policy refuses inline scripts, so every script element must name its source.
  const std::regex script_tag(R"re(<script\b[^>]*>)re");
  const std::regex src_attr(R"re(\bsrc="([^"]*)")re");
  std::vector<std::string> scripts;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), script_tag); it != std::sregex_iterator(); ++it) {
    std::smatch src;
    const std::string tag = it->str();
    ASSERT_TRUE(std::regex_search(tag, src, src_attr)) << "inline script: " << tag;
    scripts.push_back(src[1]);
  }
  ASSERT_EQ(scripts.size(), 1u);
  EXPECT_EQ(extension(scripts[0]), ".js");

  const std::regex stylesheet(R"re(<link\b[^>]*\brel="stylesheet"[^>]*\bhref="([^"]*)")re");
  std::vector<std::string> sheets;
  for (auto it = std::sregex_iterator(html.begin(), html.end(), stylesheet); it != std::sregex_iterator(); ++it)
    sheets.push_back((*it)[1]);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(extension(sheets[0]), ".css");

  // Every referenced file (script, style sheet, icon) comes from the table, none from elsewhere.
  const std::regex reference(R"re(\b(?:src|href)="([^"]*)")re");
  for (auto it = std::sregex_iterator(html.begin(), html.end(), reference); it != std::sregex_iterator(); ++it) {
    const std::string url = (*it)[1];
    EXPECT_TRUE(url.starts_with("/") && !url.starts_with("//")) << url;
    EXPECT_TRUE(find_asset(url)) << url;
  }
}

TEST(EmbeddedAssets, LookupIsExactOnThePathAlone) {
  struct Case {
    std::string_view path;
    bool found;
  };
  const Case cases[] = {
      {"/index.html", true},
      {"/index.html?x=1", true},
      {"/index.html#top", true},
      {"/Q_logo.png?v=2#x", true},
      {"index.html", false},
      {"/INDEX.HTML", false},
      {"/index.html/", false},
      {"//index.html", false},
      {"/../index.html", false},
      {"/assets/../index.html", false},
      {"/%69ndex.html", false},
      {"/", false},
      {"", false},
      {"?/index.html", false},
  };
  for (const auto& c : cases) EXPECT_EQ(find_asset(c.path).has_value(), c.found) << c.path;
}

}  // namespace
}  // namespace quorvel::bridge
