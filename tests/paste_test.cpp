#include "selection/paste.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_fixture.h"
#include "base/text.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LogRecord;

TEST(Trim, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {" \t\r\n\v\fhello world \n", "hello world"},
      {"\u00A0déjà vu\u3000", "déjà vu"},
      {"\u2028\u205F\u0085x\u202F\u1680\u2000\u200A", "x"},
      {"inner  \u00A0 spaces kept", "inner  \u00A0 spaces kept"},
      {" \t\n\u3000 ", ""},
      {"\u200B", "\u200B"},  // zero width space is not white space
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_white_space(in), out) << in;
}

struct PasteTest : testing::HostFixture {
  void SetUp() override {
    HostFixture::SetUp();
    ASSERT_TRUE(window->show());
    popup.flags().set_prev_window(platform::NativeWindow{77});
  }
};

TEST_F(PasteTest, WritesTrimmedTextHidesRestoresAndSendsCtrlVAfterThePause) {
  auto answer = commands.call("paste_result", {{"text", "\u00A0 déjà vu\n"}});
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->is_null());
  EXPECT_EQ(fake.clipboard.text, "déjà vu");
  EXPECT_FALSE(window->visible);
  EXPECT_THAT(fake.desktop.activated(), ElementsAre(platform::NativeWindow{77}));
  settle();
  EXPECT_THAT(fake.sleeper.slept(), ElementsAre(std::chrono::milliseconds(150)));
  EXPECT_THAT(fake.keys.steps(), ElementsAre("press Control", "click v", "release Control", "close"));
  EXPECT_THAT(log.records(), ElementsAre(LogRecord{"INFO", "command.paste_result", "Command received"},
                                         LogRecord{"INFO", "command.hide_window", "Hiding window"},
                                         LogRecord{"INFO", "command.paste_result",
                                                   "Clipboard updated, preparing paste | chars=9"},
                                         LogRecord{"INFO", "command.paste_result", "Paste key chord sent"}));
}

TEST_F(PasteTest, TerminalsGetTheirOwnPasteKeys) {
  using Paste = platform::TextKeys::Paste;
  struct Case {
    Paste paste;
    std::optional<std::string> primary;
    std::vector<std::string> keys;
  };
  const std::vector<Case> cases = {
      {Paste::ShiftInsert, "echo hi", {"press Shift", "click Insert", "release Shift", "close"}},
      {Paste::ControlShiftV,
       std::nullopt,
       {"press Control", "press Shift", "click v", "release Shift", "release Control", "close"}},
  };
  for (const auto& t : cases) {
    fake.primary.text.reset();
    ASSERT_TRUE(window->show());
    fake.window_keys.set(platform::NativeWindow{77}, {.paste = t.paste, .kind = "terminal"});
    const auto before = fake.keys.steps().size();
    ASSERT_TRUE(commands.call("paste_result", {{"text", " echo hi\n"}}));
    settle();
    EXPECT_EQ(fake.clipboard.text, "echo hi");
    EXPECT_EQ(fake.primary.text, t.primary);
    const auto steps = fake.keys.steps();
    EXPECT_EQ(std::vector<std::string>(steps.begin() + static_cast<std::ptrdiff_t>(before), steps.end()), t.keys);
  }
}

TEST_F(PasteTest, AFailedPrimaryWriteIsWarnedAndThePasteGoesOn) {
  fake.window_keys.set(platform::NativeWindow{77}, {.paste = platform::TextKeys::Paste::ShiftInsert, .kind = "XTerm"});
  fake.primary.fail_write = "refused";
  ASSERT_TRUE(commands.call("paste_result", {{"text", "x"}}));
  settle();
  EXPECT_THAT(fake.keys.steps(), ElementsAre("press Shift", "click Insert", "release Shift", "close"));
  EXPECT_THAT(log.records(), ::testing::Contains(LogRecord{"WARN", "command.paste_result",
                                                           "Failed to write the PRIMARY selection: refused"}));
}

TEST_F(PasteTest, WhiteSpaceOnlyTextLeavesClipboardAndPopupAlone) {
  fake.clipboard.text = "before";
  auto answer = commands.call("paste_result", {{"text", " \t\r\n\u3000"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(std::get<CommandError>(answer.error()).to_json(),
            R"({"code":"EMPTY_TEXT","details":null,"message":"No text provided to paste"})");
  EXPECT_EQ(fake.clipboard.text, "before");
  EXPECT_EQ(fake.clipboard.writes, 0);
  EXPECT_TRUE(window->visible);
  EXPECT_THAT(log.records(), ElementsAre(LogRecord{"INFO", "command.paste_result", "Command received"},
                                         LogRecord{"ERROR", "command.paste_result",
                                                   "No text provided to paste | code=EMPTY_TEXT"}));
}

TEST_F(PasteTest, ClipboardFailureKeepsThePopup) {
  fake.clipboard.fail_write = "no owner";
  auto answer = commands.call("paste_result", {{"text", "x"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(std::get<CommandError>(answer.error()).code, "CLIPBOARD_WRITE_FAILED");
  EXPECT_EQ(std::get<CommandError>(answer.error()).details, "no owner");
  EXPECT_TRUE(window->visible);
  settle();
  EXPECT_THAT(fake.keys.steps(), IsEmpty());
}

TEST_F(PasteTest, HideFailureKeepsTheClipboardAndSendsNoChord) {
  window->fail_hide = "refused";
  auto answer = commands.call("paste_result", {{"text", "result"}});
  ASSERT_FALSE(answer);
  EXPECT_EQ(std::get<CommandError>(answer.error()).code, "WINDOW_HIDE_FAILED");
  EXPECT_EQ(fake.clipboard.text, "result");
  settle();
  EXPECT_THAT(fake.keys.steps(), IsEmpty());
}

TEST_F(PasteTest, FailedKeyStepsAreWarnedAndTheRestStillRuns) {
  fake.keys.fail_click = "no key for v";
  fake.keys.fail_release = "server gone";
  ASSERT_TRUE(commands.call("paste_result", {{"text", "x"}}));
  settle();
  EXPECT_THAT(fake.keys.steps(), ElementsAre("press Control", "close"));
  auto records = log.records();
  EXPECT_THAT(std::vector(records.end() - 3, records.end()),
              ElementsAre(LogRecord{"WARN", "command.paste_result", "Failed key click v: no key for v"},
                          LogRecord{"WARN", "command.paste_result", "Failed key release Control: server gone"},
                          LogRecord{"INFO", "command.paste_result", "Paste key chord sent"}));
}

TEST_F(PasteTest, WhilePinnedTheChordStillGoesOut) {
  popup.flags().set_shortcut_available(false);
  ASSERT_TRUE(commands.call("paste_result", {{"text", "x"}}));
  EXPECT_TRUE(window->visible);
  settle();
  EXPECT_THAT(fake.keys.steps(), ElementsAre("press Control", "click v", "release Control", "close"));
}

}  // namespace
}  // namespace quorvel
