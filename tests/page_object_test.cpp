// The page as the host holds it: each document's script and secret, which messages count as our top
// frame's, and what reaches the page when.
#include "bridge/page.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_capture.h"

namespace quorvel::bridge {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

struct PageTest : ::testing::Test {
  testing::LogCapture log;
  platform::fake::FakePlatform fake{log.root()};
  WorkerPool workers{1};
  Operations operations{fake.loop, workers};
  Page page{fake.loop, fake.random, platform::fake::kFakeAppOrigin, operations};
  platform::fake::FakeWebView* view = nullptr;

  void SetUp() override {
    operations.add({operation("log.write", Thread::Loop, [] { return Result<>(); })});
  }
  void attach(bool hold_load = false) {
    auto owned = std::make_unique<platform::fake::FakeWebView>();
    view = owned.get();
    view->hold_load = hold_load;
    page.attach(std::move(owned));
  }
  // A call as the page's script makes it, with the secret given.
  void call(const std::string& secret, int id) {
    view->post_raw(secret + R"({"id":)" + std::to_string(id) + R"(,"op":"log.write"})", view->shown_origin);
  }
  std::string answer(int id) const { return R"({"id":)" + std::to_string(id) + R"(,"ok":true,"value":null})"; }
};

TEST_F(PageTest, EachDocumentOfOursGetsAScriptWithASecretOfItsOwn) {
  attach();
  EXPECT_EQ(view->loaded_, "/index.html");
  ASSERT_TRUE(view->server_);
  EXPECT_EQ(view->server_("/index.html").status, 200);
  const std::string first = view->secret();
  EXPECT_EQ(first.size(), PageSecrets::kChars);
  EXPECT_EQ(view->script, Page::send_script("quorvel://localhost", "global.fake", first));
  EXPECT_THAT(view->script, HasSubstr("place.protocol + '//' + place.host !== 'quorvel://localhost') return;"));
  EXPECT_THAT(view->script, HasSubstr("const channel = global.fake;"));
  view->load("/index.html");
  EXPECT_NE(view->secret(), first);
}

TEST_F(PageTest, OnlyTheSecretOfTheDocumentShownOrComingInOpensAMessage) {
  attach();
  const std::string shown = view->secret();
  call(shown, 1);
  call("", 2);                                  // a frame inside the document, which has no secret
  call(std::string(PageSecrets::kChars, '0'), 3);
  view->hold_load = true;
  view->load("/index.html");  // a reload: the new document's response is in, its load not yet
  const std::string coming = view->secret();
  call(shown, 4);
  call(coming, 5);
  view->finish_load();
  call(shown, 6);  // the old document is gone
  call(coming, 7);
  EXPECT_THAT(view->posted, ElementsAre(answer(1), answer(4), answer(5), answer(7)));
  int refused = 0;
  for (const auto& record : log.records())
    refused += record == testing::LogRecord{"WARN", "window", "Refused a page message from a frame other than our document's top frame"};
  EXPECT_EQ(refused, 3);
}

TEST_F(PageTest, WhatIsSentBeforeTheDocumentHasLoadedArrivesInOrderOnceItHas) {
  ASSERT_TRUE(page.emit("first", 1));
  fake.loop.run_pending();
  attach(/*hold_load=*/true);
  ASSERT_TRUE(page.send_to_channel(2, {{"n", 2}}));
  fake.loop.run_pending();
  EXPECT_THAT(view->posted, IsEmpty()) << "nobody would receive it before the document's script has run";
  view->finish_load();
  ASSERT_TRUE(page.emit("third", 3));
  fake.loop.run_pending();
  EXPECT_THAT(view->posted, ElementsAre(R"({"event":"first","payload":1})", R"({"channel":2,"message":{"n":2}})",
                                        R"({"event":"third","payload":3})"));
}

TEST_F(PageTest, NothingReachesADocumentOfAnotherOrigin) {
  attach();
  view->shown_origin = "https://elsewhere.test";
  ASSERT_TRUE(page.emit("clipboard-text", "secret text"));
  call(view->secret(), 1);
  fake.loop.run_pending();
  EXPECT_THAT(view->posted, IsEmpty());
  EXPECT_EQ(log.records().back(),
            (testing::LogRecord{"WARN", "window", "Refused a page message from another origin: https://elsewhere.test"}));
}

}  // namespace
}  // namespace quorvel::bridge
