#include "commands.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "base/text.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::CommandAnswer;
using testing::LogRecord;

struct CommandsTest : testing::HostFixture {
  CommandAnswer call(std::string_view name, nlohmann::json args = nlohmann::json::object()) {
    return commands.call(name, args);
  }
  static const CommandError& error_of(const CommandAnswer& a) { return std::get<CommandError>(a.error()); }
};

TEST_F(CommandsTest, HideWindowHidesAndRestoresThePreviousWindow) {
  ASSERT_TRUE(window->show());
  popup.flags().set_prev_window(platform::NativeWindow{5});
  auto answer = call("hide_window");
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());
  EXPECT_FALSE(window->visible);
  EXPECT_THAT(fake.desktop.activated(), ElementsAre(platform::NativeWindow{5}));
  EXPECT_THAT(log.records(), ElementsAre(LogRecord{"INFO", "command.hide_window", "Command received"},
                                         LogRecord{"INFO", "command.hide_window", "Hiding window"},
                                         LogRecord{"INFO", "command.hide_window", "Command completed"}));
}

TEST_F(CommandsTest, HideWindowWhilePinnedStillCompletes) {
  popup.flags().set_shortcut_available(false);
  ASSERT_TRUE(window->show());
  ASSERT_TRUE(call("hide_window"));
  EXPECT_TRUE(window->visible);
  EXPECT_THAT(log.records(),
              ElementsAre(LogRecord{"INFO", "command.hide_window", "Command received"},
                          LogRecord{"WARN", "command.hide_window", "Skip hide because global shortcut is unavailable"},
                          LogRecord{"INFO", "command.hide_window", "Command completed"}));
}

TEST_F(CommandsTest, HideWindowFailureRejectsWithTheErrorObject) {
  window->fail_hide = "gone";
  auto answer = call("hide_window");
  ASSERT_FALSE(answer);
  EXPECT_EQ(error_of(answer).to_json(), R"({"code":"WINDOW_HIDE_FAILED","details":"gone","message":"Failed to hide window"})");
}

TEST_F(CommandsTest, SetAuthModeOnAndOff) {
  ASSERT_TRUE(call("set_auth_mode", {{"active", true}}));
  EXPECT_TRUE(popup.flags().auth_mode());
  ASSERT_TRUE(call("set_auth_mode", {{"active", false}}));
  EXPECT_FALSE(popup.flags().auth_mode());
  EXPECT_THAT(log.records(), ElementsAre(LogRecord{"INFO", "command.set_auth_mode", "Command received | active=true"},
                                         LogRecord{"INFO", "command.set_auth_mode", "Auth mode updated | active=true"},
                                         LogRecord{"INFO", "command.set_auth_mode", "Command received | active=false"},
                                         LogRecord{"INFO", "command.set_auth_mode", "Auth mode updated | active=false"}));
}

struct Refusal {
  std::string command;
  nlohmann::json args;
  std::string contains;
};

TEST_F(CommandsTest, ChannelRefusesBadCallsWithTextAndRunsNothing) {
  const std::vector<Refusal> cases = {
      {"set_auth_mode", nlohmann::json::object(), "`active`"},
      {"set_auth_mode", {{"active", "yes"}}, "`active`"},
      {"open_browser", {{"url", 42}}, "`url`"},
      {"paste_result", nlohmann::json::object(), "`text`"},
      {"paste_result", nlohmann::json::array(), "paste_result"},
      {"format_disk", nlohmann::json::object(), "format_disk"},
  };
  for (const auto& c : cases) {
    auto answer = call(c.command, c.args);
    ASSERT_FALSE(answer) << c.command;
    ASSERT_TRUE(std::holds_alternative<std::string>(answer.error())) << c.command;
    EXPECT_THAT(std::get<std::string>(answer.error()), ::testing::HasSubstr(c.contains));
  }
  EXPECT_FALSE(popup.flags().auth_mode());
  EXPECT_THAT(fake.shell.opened, IsEmpty());
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST_F(CommandsTest, OpenBrowserHandsOverTheWholeUrlAndLogsItRedacted) {
  const std::string url = "https://example.test/verify?code=ABCD-1234&session=s3cr3t";
  ASSERT_TRUE(call("open_browser", {{"url", url}}));
  EXPECT_THAT(fake.shell.opened, ElementsAre(url));
  EXPECT_THAT(log.records(),
              ElementsAre(LogRecord{"INFO", "command.open_browser", "Command received | url=https://example.test/verify?<redacted>"},
                          LogRecord{"INFO", "command.open_browser", "Browser launched | url=https://example.test/verify?<redacted>"}));
}

TEST_F(CommandsTest, OpenBrowserRefusesOtherSchemesByteForByte) {
  for (std::string url : {"ftp://example.test/x", "HTTPS://example.test/?t=1", "javascript:alert(1)", "file:///etc/passwd", " https://x"}) {
    auto answer = call("open_browser", {{"url", url}});
    ASSERT_FALSE(answer) << url;
    EXPECT_EQ(error_of(answer).code, "INVALID_URL");
    EXPECT_EQ(error_of(answer).details, redact_url(url));
  }
  EXPECT_THAT(fake.shell.opened, IsEmpty());
}

TEST_F(CommandsTest, OpenBrowserRefusesAUrlThatCouldSplitOrForge) {
  for (std::string url : {"https://x.test/a b", "https://x.test/\"q\"", "https://x.test/\n[x] [INFO] [app] Signed in"}) {
    auto answer = call("open_browser", {{"url", url}});
    ASSERT_FALSE(answer) << url;
    EXPECT_EQ(error_of(answer).code, "OPEN_BROWSER_FAILED");
    EXPECT_THAT(error_of(answer).details.value_or(""), ::testing::HasSubstr("white space, quotes or control characters"));
  }
  EXPECT_THAT(fake.shell.opened, IsEmpty());
}

TEST_F(CommandsTest, OpenBrowserFailureCarriesTheSystemText) {
  fake.shell.fail_with = "no handler for https";
  auto answer = call("open_browser", {{"url", "https://example.test/about"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(error_of(answer).to_json(),
            R"({"code":"OPEN_BROWSER_FAILED","details":"no handler for https","message":"Failed to launch default browser"})");
  EXPECT_EQ(log.records().back(),
            (LogRecord{"ERROR", "command.open_browser",
                       "Failed to launch default browser | code=OPEN_BROWSER_FAILED | details=no handler for https"}));
}

TEST_F(CommandsTest, GetDeviceIdAnswersTheIdentifierOrItsError) {
  auto answer = call("get_device_id");
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, "00000000-0000-4000-8000-000000000000");
  device_id_answer = std::unexpected(CommandError{"DEVICE_ID_WRITE_FAILED", "Could not persist device id", "disk full"});
  EXPECT_EQ(error_of(call("get_device_id")).code, "DEVICE_ID_WRITE_FAILED");
}

}  // namespace
}  // namespace quorvel
