#include "bridge/channel.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "build_config.h"
#include "host_fixture.h"
#include "bridge/policy.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The page's messages, as our document's top frame sends them.
struct ChannelTest : testing::HostFixture {
  void send(const std::string& text) { view->send(text); }
};

TEST_F(ChannelTest, CommandRepliesCarryTheIdAndTheValueOrTheErrorObject) {
  send(R"({"id":1,"op":"cmd:set_auth_mode","args":{"active":true}})");
  send(R"({"id":2,"op":"cmd:paste_result","args":{"text":"  "}})");
  send(R"({"id":3,"op":"cmd:set_auth_mode","args":{}})");
  send(R"({"id":4,"op":"fs.read_file","args":{}})");
  EXPECT_THAT(view->posted,
              ElementsAre(R"({"id":1,"ok":true,"value":null})",
                          R"({"id":2,"ok":false,"error":{"code":"EMPTY_TEXT","details":null,"message":"No text provided to paste"}})",
                          R"({"id":3,"ok":false,"error":"invalid args `active` for command `set_auth_mode`: missing required key active"})",
                          R"({"id":4,"ok":false,"error":"fs.read_file not allowed by ACL"})"));
}

TEST_F(ChannelTest, MessagesFromAnotherOriginOrWithoutIdAreDropped) {
  view->shown_origin = "https://evil.test";
  view->send(R"({"id":1,"op":"cmd:set_auth_mode","args":{"active":true}})");
  view->shown_origin = "quorvel://localhost";
  for (std::string text : {"", "[1]", "{\"op\":\"cmd:hide_window\"}", "{\"id\":-1,\"op\":\"cmd:hide_window\"}",
                           "{\"id\":\"1\",\"op\":\"cmd:hide_window\"}", "{\"id\":1 2,", "\xff"})
    send(text);
  EXPECT_FALSE(popup.flags().auth_mode());
  EXPECT_THAT(view->posted, IsEmpty());
  send(R"({"id":9,"op":7})");
  EXPECT_THAT(view->posted, ElementsAre(R"({"id":9,"ok":false,"error":"missing operation name"})"));
}

TEST_F(ChannelTest, MessagesFromAFrameInsideOurDocumentAreDroppedWithAWarning) {
  // Our origin (an about:blank iframe shares it), but not shown to come from the top frame.
  view->post_raw(R"({"id":1,"op":"log.write","args":{"level":3,"message":"[ui] from a frame"}})", "quorvel://localhost");
  view->post_raw(R"({"id":2,"op":"cmd:set_auth_mode","args":{"active":true}})", "quorvel://localhost");
  EXPECT_FALSE(popup.flags().auth_mode());
  EXPECT_THAT(view->posted, IsEmpty());
  EXPECT_THAT(log.records(),
              ElementsAre(testing::LogRecord{"WARN", "window", "Refused a page message from a frame other than our document's top frame"},
                          testing::LogRecord{"WARN", "window", "Refused a page message from a frame other than our document's top frame"}));
  send(R"({"id":3,"op":"log.write","args":{"level":3,"message":"[ui] from the top frame"}})");
  EXPECT_THAT(view->posted, ElementsAre(R"({"id":3,"ok":true,"value":null})"));
}

TEST_F(ChannelTest, LogBridgeMapsPageLevelsAndLocations) {
  send(R"({"id":1,"op":"log.write","args":{"level":2,"message":"[ui] dropped"}})");
  send(R"({"id":2,"op":"log.write","args":{"level":5,"message":"[ui] failed","location":"x"}})");
  send(R"({"id":3,"op":"log.write","args":{"level":3,"message":"[ui] hello","keyValues":{"k":"v"},"line":7}})");
  send(R"({"id":4,"op":"log.write","args":{"level":6,"message":"m"}})");
  send(R"({"id":5,"op":"log.write","args":{"level":3}})");
  EXPECT_THAT(log.records(), ElementsAre(testing::LogRecord{"ERROR", "webview:x", "[ui] failed"},
                                         testing::LogRecord{"INFO", "webview", "[ui] hello"}));
  EXPECT_EQ(view->posted[0], R"({"id":1,"ok":true,"value":null})");
  EXPECT_EQ(view->posted[3], R"({"id":4,"ok":false,"error":"`level` must be 1 to 5"})");
  EXPECT_EQ(view->posted[4], R"({"id":5,"ok":false,"error":"`message` is required"})");
}

TEST_F(ChannelTest, WindowOperationsActDirectlyEvenWhenPinned) {
  popup.flags().set_shortcut_available(false);
  send(R"({"id":1,"op":"window.show"})");
  send(R"({"id":2,"op":"window.is_visible"})");
  send(R"({"id":3,"op":"window.hide"})");
  send(R"({"id":4,"op":"window.is_visible"})");
  send(R"({"id":5,"op":"window.close"})");
  EXPECT_THAT(view->posted, ElementsAre(R"({"id":1,"ok":true,"value":null})", R"({"id":2,"ok":true,"value":true})",
                                          R"({"id":3,"ok":true,"value":null})", R"({"id":4,"ok":true,"value":false})",
                                          R"({"id":5,"ok":false,"error":"window.close not allowed by ACL"})"));
}

TEST_F(ChannelTest, VisibleAreaReachesTheWindow) {
  send(R"({"id":1,"op":"window.set_visible_area","args":{"rects":[{"x":20,"y":100.5,"width":360,"height":200,"radius":20},{"x":12,"y":12,"width":376,"height":40,"radius":10}]}})");
  send(R"({"id":2,"op":"window.set_visible_area","args":{"rects":[]}})");
  EXPECT_THAT(view->posted, ElementsAre(R"({"id":1,"ok":true,"value":null})", R"({"id":2,"ok":true,"value":null})"));
  EXPECT_THAT(window->visible_areas,
              ElementsAre(ElementsAre(platform::RoundedRect{20, 100.5, 360, 200, 20}, platform::RoundedRect{12, 12, 376, 40, 10}),
                          IsEmpty()));
}

TEST_F(ChannelTest, VisibleAreaRefusesWhatIsNotAListOfRoundedRectangles) {
  const std::string card = R"({"x":20,"y":100,"width":360,"height":200,"radius":20})";
  std::string seventeen = "[" + card;
  for (int i = 1; i < 17; ++i) seventeen += "," + card;
  seventeen += "]";
  struct Case {
    std::string args, error;
  };
  const std::vector<Case> cases = {
      {"null", "`rects` must be a list of at most 16 rectangles"},
      {"{}", "`rects` must be a list of at most 16 rectangles"},
      {R"({"rects":{"x":1}})", "`rects` must be a list of at most 16 rectangles"},
      {R"({"rects":)" + seventeen + "}", "`rects` must be a list of at most 16 rectangles"},
      {R"({"rects":[7]})", "`rects[0].x` must be a number from 0 to 100000"},
      {R"({"rects":[{"y":1,"width":1,"height":1,"radius":0}]})", "`rects[0].x` must be a number from 0 to 100000"},
      // The page's NaN and Infinity are null in JSON.
      {R"({"rects":[{"x":null,"y":1,"width":1,"height":1,"radius":0}]})", "`rects[0].x` must be a number from 0 to 100000"},
      {R"({"rects":[{"x":"1","y":1,"width":1,"height":1,"radius":0}]})", "`rects[0].x` must be a number from 0 to 100000"},
      {R"({"rects":[)" + card + R"(,{"x":1,"y":-0.5,"width":1,"height":1,"radius":0}]})", "`rects[1].y` must be a number from 0 to 100000"},
      {R"({"rects":[{"x":1,"y":1,"width":1e300,"height":1,"radius":0}]})", "`rects[0].width` must be a number from 0 to 100000"},
      {R"({"rects":[{"x":1,"y":1,"width":1,"height":18446744073709551615,"radius":0}]})", "`rects[0].height` must be a number from 0 to 100000"},
      {R"({"rects":[{"x":1,"y":1,"width":1,"height":1,"radius":-20}]})", "`rects[0].radius` must be a number from 0 to 100000"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    view->posted.clear();
    send(R"({"id":1,"op":"window.set_visible_area","args":)" + cases[i].args + "}");
    EXPECT_THAT(view->posted, ElementsAre(R"({"id":1,"ok":false,"error":")" + cases[i].error + R"("})")) << cases[i].args;
  }
  EXPECT_THAT(window->visible_areas, IsEmpty());
}

TEST_F(ChannelTest, OpenerKeepsToItsScope) {
  const std::string base(build::service_url);
  send(R"({"id":1,"op":"opener.open_url","args":{"url":")" + base + R"(/about?x=1"}})");
  send(R"({"id":2,"op":"opener.open_url","args":{"url":"https://evil.test/about"}})");
  EXPECT_THAT(fake.shell.opened, ElementsAre(base + "/about?x=1"));
  EXPECT_EQ(view->posted[1], R"({"id":2,"ok":false,"error":"Not allowed to open url https://evil.test/about"})");
}

TEST_F(ChannelTest, ClipboardTextBothWays) {
  send(R"({"id":1,"op":"clipboard.write_text","args":{"text":"déjà"}})");
  send(R"({"id":2,"op":"clipboard.read_text"})");
  fake.clipboard.text.reset();
  send(R"({"id":3,"op":"clipboard.read_text"})");
  EXPECT_THAT(view->posted, ElementsAre(R"({"id":1,"ok":true,"value":null})", R"({"id":2,"ok":true,"value":"déjà"})",
                                          R"({"id":3,"ok":false,"error":"the clipboard holds no text"})"));
}

TEST_F(ChannelTest, OversizedMessagesAreRefusedUnreadAndTheirCallAnswered) {
  std::string huge = R"({"id":1,"op":"cmd:paste_result","args":{"text":")";
  huge.append(65 * 1024 * 1024, 'x');
  huge += R"("}})";
  send(huge);
  const std::string why = "of " + std::to_string(huge.size()) + " bytes (at most 64 MiB)";
  EXPECT_THAT(view->posted, ElementsAre(R"({"id":1,"ok":false,"error":"The host refused the message )" + why + "\"}"));
  EXPECT_EQ(fake.clipboard.writes, 0);
  EXPECT_THAT(log.records(), ElementsAre(testing::LogRecord{"WARN", "window", "Refused a page message " + why}));
}

TEST_F(ChannelTest, ARefusedMessageIsAnsweredOnlyWhenItBeginsWithItsCallId) {
  struct Case {
    std::string text;
    bool answered;
  };
  const std::vector<Case> cases = {
      {R"({"id":5,"op":)", true},
      {R"( { "id" : 5 } )" "x", true},
      {R"({"op":"cmd:hide_window","id":5)", false},  // not where the page writes it
      {R"({"id":-5,)", false},
      {R"({"id":5.5,)", false},
      {R"({"id":"5",)", false},
      {R"({"id":1234567890123456,)", false},  // beyond what the page's numbers hold
      {R"({"id":,)", false},
  };
  for (const auto& c : cases) {
    view->posted.clear();
    send(c.text);
    if (c.answered) {
      EXPECT_THAT(view->posted, ElementsAre(R"({"id":5,"ok":false,"error":"The host refused the message that is not a JSON object"})")) << c.text;
    } else {
      EXPECT_THAT(view->posted, IsEmpty()) << c.text;
    }
  }
}

// Found by the channel fuzz target: copying the arguments of a message nested ~60,000 levels deep
// overflowed the loop thread's stack.
TEST_F(ChannelTest, DeeplyNestedMessagesAreRefusedUnreadAndTheirCallAnswered) {
  const auto nested = [](std::size_t levels, int id) {
    return R"({"id":)" + std::to_string(id) + R"(,"op":"cmd:set_auth_mode","args":{"active":true,"x":)" +
           std::string(levels - 2, '[') + std::string(levels - 2, ']') + "}}";
  };
  send(nested(100'000, 1));
  send(nested(1025, 2));
  const std::string refused = R"(,"ok":false,"error":"The host refused the message nested more than 1024 levels deep"})";
  EXPECT_THAT(view->posted, ElementsAre(R"({"id":1)" + refused, R"({"id":2)" + refused));
  EXPECT_FALSE(popup.flags().auth_mode());
  view->posted.clear();
  send(nested(1024, 3));
  // Brackets inside strings are text, not nesting.
  send(R"({"id":4,"op":"cmd:set_auth_mode","args":{"active":true,"x":")" + std::string(5000, '[') + R"("}})");
  EXPECT_THAT(view->posted, ElementsAre(R"({"id":3,"ok":true,"value":null})", R"({"id":4,"ok":true,"value":null})"));
}

TEST_F(ChannelTest, StoreOperationsRunOnAWorkerAndAnswerThroughTheLoop) {
  send(R"({"id":1,"op":"store.load","args":{"path":"settings.json"}})");
  EXPECT_THAT(view->posted, IsEmpty()) << "nothing is answered on the loop thread itself";
  settle();
  ASSERT_EQ(view->posted.size(), 1u);
  const auto rid = nlohmann::json::parse(view->posted[0])["value"].get<int>();
  const std::string handle = R"("rid":)" + std::to_string(rid);
  send(R"({"id":2,"op":"store.set","args":{)" + handle + R"(,"key":"theme","value":{"dark":true}}})");
  send(R"({"id":3,"op":"store.get","args":{)" + handle + R"(,"key":"theme"}})");
  send(R"({"id":4,"op":"store.get","args":{)" + handle + R"(,"key":"missing"}})");
  send(R"({"id":5,"op":"store.save","args":{)" + handle + R"(}})");
  send(R"({"id":6,"op":"store.delete","args":{)" + handle + R"(,"key":"theme"}})");
  send(R"({"id":9,"op":"store.keys","args":{)" + handle + R"(}})");
  send(R"({"id":7,"op":"store.get","args":{"rid":999,"key":"theme"}})");
  send(R"({"id":8,"op":"store.get","args":{"rid":"1","key":"theme"}})");
  settle();
  EXPECT_THAT(std::vector(view->posted.begin() + 1, view->posted.end()),
              ElementsAre(R"({"id":2,"ok":true,"value":null})", R"({"id":3,"ok":true,"value":[{"dark":true},true]})",
                          R"({"id":4,"ok":true,"value":[null,false]})", R"({"id":5,"ok":true,"value":null})",
                          R"({"id":6,"ok":true,"value":true})", R"({"id":9,"ok":true,"value":[]})",
                          R"({"id":7,"ok":false,"error":"The resource id 999 is invalid."})",
                          R"({"id":8,"ok":false,"error":"`rid` must be a store handle"})"));
  std::ifstream saved(log.root() / "config/com.quorvel.desktop/settings.json");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "{\n  \"theme\": {\n    \"dark\": true\n  }\n}");
}

TEST_F(ChannelTest, EventsAreQueuedToTheLoop) {
  ASSERT_TRUE(host.page.emit("clipboard-text", "déjà \"vu\""));
  EXPECT_THAT(view->posted, IsEmpty());
  fake.loop.run_pending();
  EXPECT_THAT(view->posted, ElementsAre(R"({"event":"clipboard-text","payload":"déjà \"vu\""})"));
}

TEST_F(ChannelTest, EventFacilityEmitsToThePageAndNamesListeners) {
  send(R"({"id":1,"op":"event.emit","args":{"event":"rewrite/done","payload":{"n":1}}})");
  send(R"({"id":2,"op":"event.emit","args":{"event":"bad name"}})");
  send(R"({"id":3,"op":"event.listen","args":{"event":"a"}})");
  send(R"({"id":4,"op":"event.listen","args":{"event":"a"}})");
  send(R"({"id":5,"op":"event.unlisten","args":{"event":"a","eventId":1}})");
  send(R"({"id":6,"op":"event.unlisten","args":{"event":"a"}})");
  fake.loop.run_pending();
  EXPECT_THAT(page_events(), ElementsAre(std::pair<std::string, nlohmann::json>("rewrite/done", {{"n", 1}})));
  EXPECT_THAT(view->posted, ElementsAre(R"({"id":1,"ok":true,"value":null})",
                                          R"({"id":2,"ok":false,"error":"invalid event name: bad name"})",
                                          R"({"id":3,"ok":true,"value":1})", R"({"id":4,"ok":true,"value":2})",
                                          R"({"id":5,"ok":true,"value":null})",
                                          R"({"id":6,"ok":false,"error":"`eventId` must be a listener id"})",
                                          R"({"event":"rewrite/done","payload":{"n":1}})"));
}

TEST_F(ChannelTest, RestartIsAnsweredBeforeItRuns) {
  send(R"({"id":1,"op":"process.restart","args":{}})");
  EXPECT_THAT(view->posted, ElementsAre(R"({"id":1,"ok":true,"value":null})"));
  EXPECT_EQ(restarts, 0);
  fake.loop.run_pending();
  EXPECT_EQ(restarts, 1);
}

TEST_F(ChannelTest, APermittedNameWithoutAnOperationIsRefusedWithAText) {
  send(R"({"id":1,"op":"global_shortcut.register","args":{}})");
  EXPECT_THAT(view->posted, ElementsAre(R"({"id":1,"ok":false,"error":"global_shortcut.register is not available yet"})"));
}

// A system package's build is updated by the package manager: the host refuses the updater's calls
// itself, whatever the page asks, and nothing is fetched.
TEST_F(ChannelTest, PackagedBuildRefusesTheUpdaterCalls) {
  int fetched = 0;
  ResourceTable pending;
  const Updater updater({.endpoints = {"https://s/api/update"}, .current_version = "0.1.7"},
                        {.resources = pending,
                         .get = [&](const UpdateRequest&, const auto&, const auto&) -> Result<UpdateResponse> {
                           ++fetched;
                           return fail("unreachable");
                         }});
  bridge::Facilities packaged({.popup = popup,
                               .loop = fake.loop,
                               .clipboard = platform_view.clipboard,
                               .shell = platform_view.shell,
                               .store = store,
                               .http = host.http,
                               .updater = updater,
                               .page = host.page,
                               .packaged = true});
  bridge::Operations table{fake.loop, workers};
  table.add(packaged.operations());
  std::vector<std::string> answers;
  for (const auto& [op, args] : {std::pair{"updater.check", nlohmann::json{{"headers", nlohmann::json::array()}}},
                                 std::pair{"updater.download_and_install", nlohmann::json{{"rid", 1}, {"channel", 2}}}})
    table.call(op, args, [&](bridge::Answer a) { answers.push_back(a ? "answered" : std::get<std::string>(a.error())); });
  settle();
  EXPECT_THAT(answers, ElementsAre("updater.check is not available: updates of this build come from the system's package manager",
                                   "updater.download_and_install is not available: updates of this build come from the "
                                   "system's package manager"));
  EXPECT_EQ(fetched, 0);
}

// An operation left out of the permission table could never be called.
TEST_F(ChannelTest, EveryFacilityOperationIsInThePermissionTable) {
  for (const auto& operation : facilities.operations()) EXPECT_TRUE(bridge::policy::permitted(operation.name)) << operation.name;
}

TEST_F(ChannelTest, ChannelMessagesNameTheirChannel) {
  ASSERT_TRUE(host.page.send_to_channel(3, {{"event", "Progress"}, {"data", {{"chunkLength", 10}}}}));
  fake.loop.run_pending();
  EXPECT_THAT(view->posted, ElementsAre(R"({"channel":3,"message":{"data":{"chunkLength":10},"event":"Progress"}})"));
}

TEST_F(ChannelTest, SurvivesEveryParserTestCase) {
  const std::filesystem::path dir = QUORVEL_SHARED_TESTDATA "/json-parsing";
  if (!std::filesystem::exists(dir)) GTEST_SKIP() << "shared test data not found at " << dir;
  // Accepted documents get an answer, rejected ones a refusal, none crashes.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string body{std::istreambuf_iterator<char>(in), {}};
    const std::string name = entry.path().filename().string();
    send(body);
    view->posted.clear();
    send(R"({"id":1,"op":"cmd:paste_result","args":)" + body + "}");
    if (name.starts_with("y_")) {
      EXPECT_EQ(view->posted.size(), 1u) << name;
    } else if (name.starts_with("n_")) {
      ASSERT_EQ(view->posted.size(), 1u) << name;
      EXPECT_THAT(view->posted[0], ::testing::StartsWith(R"({"id":1,"ok":false,"error":"The host refused the message)")) << name;
    }
    view->posted.clear();
  }
  EXPECT_THAT(fake.keys.steps(), IsEmpty());
}

}  // namespace
}  // namespace quorvel
