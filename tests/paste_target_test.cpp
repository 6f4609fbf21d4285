// Where the paste chord may go: only into the window the text came from.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_fixture.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LogRecord;

const platform::NativeWindow kRecorded{77};

struct TargetCase {
  std::string name;
  std::optional<platform::NativeWindow> foreground;  // after the hide; empty: the recorded window took it
  bool chord_sent;
};

struct PasteTargetTest : testing::HostFixture {
  void SetUp() override {
    HostFixture::SetUp();
    ASSERT_TRUE(window->show());
    popup.flags().set_prev_window(kRecorded);
  }
};

struct PasteTarget : PasteTargetTest, ::testing::WithParamInterface<TargetCase> {};

TEST_P(PasteTarget, ChordOnlyIntoTheRecordedWindowOrAnUnknownOne) {
  const TargetCase& c = GetParam();
  // The focus moves between the hide and the worker's chord: the worker is the first to ask.
  if (c.foreground) fake.desktop.set_foreground_sequence({*c.foreground});
  ASSERT_TRUE(commands.call("paste_result", {{"text", "result"}}));
  settle();
  EXPECT_EQ(fake.clipboard.text, "result");
  auto last = log.records().back();
  if (c.chord_sent) {
    EXPECT_THAT(fake.keys.steps(), ElementsAre("press Control", "click v", "release Control", "close"));
    EXPECT_EQ(last, (LogRecord{"INFO", "command.paste_result", "Paste key chord sent"}));
  } else {
    EXPECT_THAT(fake.keys.steps(), IsEmpty());
    EXPECT_EQ(last, (LogRecord{"WARN", "command.paste_result",
                               "Paste skipped: the focus is not on the window the text came from"}));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PasteTarget,
                         ::testing::Values(TargetCase{"RecordedWindowFocused", std::nullopt, true},
                                           TargetCase{"AnotherWindowFocused", platform::NativeWindow{99}, false},
                                           TargetCase{"ForegroundUnknown", platform::NativeWindow{}, true}),
                         [](const auto& p) { return p.param.name; });

TEST_F(PasteTargetTest, AFocusHandedBackLateStillGetsThePaste) {
  // Another window for the first three looks, then the recorded one: a slow window manager.
  fake.desktop.set_foreground_sequence({platform::NativeWindow{99}, platform::NativeWindow{99},
                                        platform::NativeWindow{99}, kRecorded});
  ASSERT_TRUE(commands.call("paste_result", {{"text", "result"}}));
  settle();
  EXPECT_THAT(fake.keys.steps(), ElementsAre("press Control", "click v", "release Control", "close"));
  EXPECT_EQ(log.records().back(), (LogRecord{"INFO", "command.paste_result", "Paste key chord sent"}));
}

TEST_F(PasteTargetTest, TheFocusElsewhereIsGivenUpOnAfterAWhile) {
  fake.desktop.set_foreground_sequence({platform::NativeWindow{99}});  // after the hide gave the focus back
  ASSERT_TRUE(commands.call("paste_result", {{"text", "result"}}));
  settle();
  EXPECT_THAT(fake.keys.steps(), IsEmpty());
  std::chrono::milliseconds waited{0};
  for (auto pause : fake.sleeper.slept()) waited += pause;
  EXPECT_GE(waited, std::chrono::milliseconds(450));
  EXPECT_LE(waited, std::chrono::milliseconds(550));
}

// A desktop that always knows the active window (the wlroots family's window list): only the recorded
// window itself lets the chord go, and none at all is no window of the user's.
struct ExactCase {
  std::string name;
  std::vector<platform::NativeWindow> foreground;  // what the worker's looks find, the last one staying
  bool chord_sent;
};

struct PasteExactTarget : PasteTargetTest, ::testing::WithParamInterface<ExactCase> {};

TEST_P(PasteExactTarget, ChordOnlyWhenTheRecordedWindowIsNamed) {
  fake.desktop.sight_answer = platform::Desktop::Sight::Exact;
  fake.desktop.set_foreground_sequence(GetParam().foreground);
  ASSERT_TRUE(commands.call("paste_result", {{"text", "result"}}));
  settle();
  EXPECT_EQ(fake.clipboard.text, "result");
  EXPECT_EQ(fake.keys.steps().empty(), !GetParam().chord_sent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasteExactTarget,
    ::testing::Values(ExactCase{"RecordedWindowActive", {kRecorded}, true},
                      ExactCase{"NoneActiveYetThenTheRecordedOne", {platform::NativeWindow{}, kRecorded}, true},
                      ExactCase{"NoneActive", {platform::NativeWindow{}}, false},
                      ExactCase{"AnotherActive", {platform::NativeWindow{99}}, false}),
    [](const auto& p) { return p.param.name; });

struct UnconfirmedCase {
  std::string name;
  platform::Desktop::Sight sight;
  platform::NativeWindow recorded;
  std::string details;
};

struct PasteUnconfirmed : PasteTargetTest, ::testing::WithParamInterface<UnconfirmedCase> {};

TEST_P(PasteUnconfirmed, LeavesTheTextOnTheClipboardAndThePopupShownAndSaysSo) {
  const auto& c = GetParam();
  fake.desktop.sight_answer = c.sight;
  popup.flags().set_prev_window(c.recorded);
  const auto answer = commands.call("paste_result", {{"text", "  result\n"}});
  settle();
  ASSERT_FALSE(answer);
  const auto& error = std::get<CommandError>(answer.error());
  EXPECT_EQ(error.code, "PASTE_TARGET_UNCONFIRMED");
  EXPECT_EQ(error.details, c.details);
  EXPECT_EQ(fake.clipboard.text, "result");
  EXPECT_TRUE(window->visible) << "the popup stays to show the answer";
  EXPECT_THAT(fake.keys.steps(), IsEmpty());
  EXPECT_THAT(fake.desktop.activated(), IsEmpty());
  EXPECT_EQ(log.records().back(),
            (LogRecord{"ERROR", "command.paste_result",
                       "Result left on the clipboard: its window cannot be confirmed | code=PASTE_TARGET_UNCONFIRMED | "
                       "details=" + c.details}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasteUnconfirmed,
    ::testing::Values(UnconfirmedCase{"DesktopShowsNoWindows", platform::Desktop::Sight::Blind, kRecorded,
                                      "this desktop shows no program which window is active"},
                      UnconfirmedCase{"NoWindowActiveAtTheCapture", platform::Desktop::Sight::Exact, {},
                                      "no application window was active when the text was captured"}),
    [](const auto& p) { return p.param.name; });

TEST_F(PasteTargetTest, NoRecordedWindowPastesOnlyWhereTheFocusCannotBeTold) {
  popup.flags().set_prev_window({});
  fake.desktop.set_foreground(platform::NativeWindow{99});
  ASSERT_TRUE(commands.call("paste_result", {{"text", "result"}}));
  settle();
  EXPECT_THAT(fake.keys.steps(), IsEmpty());
  EXPECT_EQ(fake.clipboard.text, "result");
}

}  // namespace
}  // namespace quorvel
