#include "selection/capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_fixture.h"

namespace quorvel {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LogRecord;

struct CaptureTest : testing::HostFixture {
  void use_shortcut() {
    capture.on_shortcut();
    settle();
  }
};

// What the page takes, and why it takes no more when it refuses.
struct RecordingPage : bridge::ToPage {
  Result<> emit(std::string_view event, nlohmann::json payload) override {
    if (refusal) return fail(*refusal);
    events.emplace_back(event, std::move(payload));
    return {};
  }
  Result<> send_to_channel(std::uint32_t, nlohmann::json) override { return {}; }
  std::optional<std::string> refusal;
  std::vector<std::pair<std::string, nlohmann::json>> events;
};

TEST_F(CaptureTest, AUseCapturesTheSelectionAndShowsThePopup) {
  fake.desktop.set_foreground(platform::NativeWindow{31});
  fake.clipboard.text = "é";
  use_shortcut();
  EXPECT_EQ(popup.flags().prev_window(), platform::NativeWindow{31});
  EXPECT_THAT(fake.keys.steps(), ElementsAre("press Control", "click c", "release Control", "close"));
  EXPECT_THAT(fake.sleeper.slept(), ElementsAre(std::chrono::milliseconds(120)));
  EXPECT_THAT(emitted(), ElementsAre("é"));
  EXPECT_TRUE(window->visible);
  EXPECT_TRUE(window->focused_);
  EXPECT_EQ(window->shows, 1);
  EXPECT_THAT(log.records(), ElementsAre(LogRecord{"INFO", "shortcut", "Ctrl+1 triggered; capturing selection"},
                                         LogRecord{"INFO", "shortcut", "Clipboard captured | chars=2"},
                                         LogRecord{"INFO", "shortcut", "Popup shown"}));
}

// Runs are serialised: the second waits for the first and finds the popup shown.
TEST_F(CaptureTest, AUseDuringARunCapturesNothingMore) {
  fake.clipboard.text = "abc";
  capture.on_shortcut();
  capture.on_shortcut();
  settle();
  EXPECT_THAT(fake.keys.steps(), ElementsAre("press Control", "click c", "release Control", "close"));
  EXPECT_THAT(emitted(), ElementsAre("abc"));
  EXPECT_EQ(window->shows, 1);
}

TEST_F(CaptureTest, VisiblePopupIgnoresTheShortcut) {
  ASSERT_TRUE(window->show());
  popup.flags().set_prev_window(platform::NativeWindow{8});
  fake.desktop.set_foreground(platform::NativeWindow{9});
  use_shortcut();
  EXPECT_THAT(fake.keys.steps(), IsEmpty());
  EXPECT_THAT(emitted(), IsEmpty());
  EXPECT_EQ(popup.flags().prev_window(), platform::NativeWindow{8});
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST_F(CaptureTest, ClipboardWithoutTextSendsTheEmptyTextAndStillShows) {
  fake.clipboard.text.reset();
  use_shortcut();
  EXPECT_THAT(emitted(), ElementsAre(""));
  EXPECT_TRUE(window->visible);
  EXPECT_THAT(log.records(), ElementsAre(LogRecord{"INFO", "shortcut", "Ctrl+1 triggered; capturing selection"},
                                         LogRecord{"WARN", "shortcut", "Clipboard read failed: the clipboard holds no text"},
                                         LogRecord{"INFO", "shortcut", "Clipboard captured | chars=0"},
                                         LogRecord{"INFO", "shortcut", "Popup shown"}));
}

TEST_F(CaptureTest, EveryFailureIsLoggedAndTheRunGoesOn) {
  window->fail_is_visible = "no answer";
  fake.keys.fail_open = "no display";
  RecordingPage refusing;
  refusing.refusal = "page gone";
  Capture refused{{.popup = popup, .loop = fake.loop, .desktop = fake.desktop, .clipboard = fake.clipboard,
                   .primary = fake.primary, .window_keys = fake.window_keys, .keys = fake.keys, .sleeper = fake.sleeper,
                   .clock = fake.clock, .clipboard_changes = fake.clipboard_changes, .held_keys = fake.held_keys,
                   .page = refusing, .workers = workers}};
  window->fail_focus = "refused";
  fake.clipboard.text = "abc";
  refused.on_shortcut();
  settle();
  EXPECT_TRUE(window->visible);
  // From the worker the focus is queued to the loop, which reports the failure in its own time.
  std::vector<LogRecord> run;
  for (const auto& record : log.records())
    if (std::get<1>(record) == "shortcut") run.push_back(record);
  EXPECT_THAT(log.records(), Contains(LogRecord{"WARN", "window", "Queued window operation failed: refused"}));
  EXPECT_THAT(run,
              ElementsAre(LogRecord{"WARN", "shortcut", "Failed to read window visibility: no answer"},
                          LogRecord{"INFO", "shortcut", "Ctrl+1 triggered; capturing selection"},
                          LogRecord{"WARN", "shortcut", "Failed key press Control: no display"},
                          LogRecord{"WARN", "shortcut", "Failed key click c: no display"},
                          LogRecord{"WARN", "shortcut", "Failed key release Control: no display"},
                          LogRecord{"INFO", "shortcut", "Clipboard captured | chars=3"},
                          LogRecord{"ERROR", "shortcut", "Failed to emit clipboard-text event: page gone"},
                          LogRecord{"INFO", "shortcut", "Popup shown"}));
}

// Terminals interrupt their program on Control+C: the selection comes out another way, and the run
// goes on as for any window.
TEST(CaptureInTerminals, TerminalsAreNeverSentControlC) {
  using Copy = platform::TextKeys::Copy;
  struct Case {
    std::string name;
    Copy copy;
    std::vector<std::string> keys;
    std::string captured;
    std::vector<std::chrono::milliseconds> slept;
  };
  const std::vector<Case> cases = {
      {"xterm family: the published selection, no key", Copy::Published, {}, "ls -l", {}},
      {"Control+Shift+C terminal: its copy chord, then the clipboard",
       Copy::ControlShiftC,
       {"press Control", "press Shift", "click c", "release Shift", "release Control", "close"},
       "old clipboard",
       {std::chrono::milliseconds(120)}},
  };
  for (const auto& t : cases) {
    testing::LogCapture records;
    platform::fake::FakePlatform fake{records.root()};
    WorkerPool workers{1};
    Popup popup{{.loop = fake.loop, .desktop = fake.desktop, .sleeper = fake.sleeper, .workers = workers}};
    auto w = std::make_unique<platform::fake::FakeWindow>();
    popup.attach(std::move(w));
    RecordingPage page;
    Capture capture{{.popup = popup, .loop = fake.loop, .desktop = fake.desktop, .clipboard = fake.clipboard,
                     .primary = fake.primary, .window_keys = fake.window_keys, .keys = fake.keys,
                     .sleeper = fake.sleeper, .clock = fake.clock, .clipboard_changes = fake.clipboard_changes,
                     .held_keys = fake.held_keys, .page = page, .workers = workers}};
    fake.desktop.set_foreground(platform::NativeWindow{5});
    fake.window_keys.set(platform::NativeWindow{5}, {.copy = t.copy, .kind = "XTerm"});
    fake.primary.text = "ls -l";
    fake.clipboard.text = "old clipboard";
    capture.run();
    fake.loop.run_pending();
    EXPECT_EQ(fake.keys.steps(), t.keys) << t.name;
    EXPECT_EQ(fake.sleeper.slept(), t.slept) << t.name;
    EXPECT_THAT(page.events, ElementsAre(std::pair<std::string, nlohmann::json>("clipboard-text", t.captured))) << t.name;
    EXPECT_EQ(popup.flags().prev_window(), platform::NativeWindow{5}) << t.name;
    EXPECT_THAT(records.records(), Contains(LogRecord{"INFO", "shortcut", "Clipboard captured | chars=" +
                                                                            std::to_string(t.captured.size())}))
        << t.name;
  }
}

TEST_F(CaptureTest, ASelectionOverTheBoundIsToldByItsLengthNotSent) {
  struct Case {
    std::string text;
    std::optional<std::size_t> too_long;  // the characters reported, when over the bound
  };
  const std::size_t most = Capture::max_characters;
  const std::vector<Case> cases = {
      {std::string(most, 'a'), std::nullopt},
      {std::string(most + 1, 'a'), most + 1},
      // Characters, not bytes: two bytes each, at the bound; one more is over it.
      {[&] { std::string t; for (std::size_t i = 0; i < most; ++i) t += "\xc3\xa9"; return t; }(), std::nullopt},
      {std::string(3 * most, 'x'), 3 * most},
  };
  for (const auto& c : cases) {
    view->posted.clear();
    ASSERT_TRUE(window->hide());
    fake.clipboard.text = c.text;
    use_shortcut();
    if (c.too_long) {
      EXPECT_THAT(emitted(), IsEmpty());
      EXPECT_THAT(page_events(), ElementsAre(std::pair<std::string, nlohmann::json>(
                                   "selection-too-long", {{"chars", *c.too_long}, {"limit", most}})));
      EXPECT_THAT(log.records(), Contains(LogRecord{"WARN", "shortcut", "Selection too long to rewrite | chars=" +
                                                                            std::to_string(*c.too_long) + " | limit=" +
                                                                            std::to_string(most)}));
    } else {
      EXPECT_THAT(emitted(), ElementsAre(c.text));
      EXPECT_THAT(page_events(), IsEmpty());
    }
    EXPECT_TRUE(window->visible);  // the popup opens all the same, to say why
  }
}

TEST_F(CaptureTest, AnUnreadablePublishedSelectionGivesTheEmptyText) {
  fake.desktop.set_foreground(platform::NativeWindow{5});
  fake.window_keys.set(platform::NativeWindow{5}, {.copy = platform::TextKeys::Copy::Published, .kind = "XTerm"});
  fake.primary.fail_read = "nobody owns it";
  fake.clipboard.text = "not this";
  use_shortcut();
  EXPECT_THAT(emitted(), ElementsAre(""));
  EXPECT_THAT(log.records(), Contains(LogRecord{"WARN", "shortcut", "Clipboard read failed: nobody owns it"}));
}

TEST(CaptureWithoutWindow, ReadsThenReportsTheMissingWindow) {
  testing::LogCapture log;
  platform::fake::FakePlatform fake{log.root()};
  WorkerPool workers{1};
  Popup popup{{.loop = fake.loop, .desktop = fake.desktop, .sleeper = fake.sleeper, .workers = workers}};
  RecordingPage page;
  Capture capture{{.popup = popup, .loop = fake.loop, .desktop = fake.desktop, .clipboard = fake.clipboard,
                   .primary = fake.primary, .window_keys = fake.window_keys, .keys = fake.keys, .sleeper = fake.sleeper,
                   .clock = fake.clock, .clipboard_changes = fake.clipboard_changes, .held_keys = fake.held_keys,
                   .page = page, .workers = workers}};
  fake.clipboard.text = "x";
  capture.run();
  EXPECT_THAT(page.events, IsEmpty());
  EXPECT_EQ(log.records().back(), (LogRecord{"ERROR", "shortcut", "Main webview window was not found"}));
}

}  // namespace
}  // namespace quorvel
