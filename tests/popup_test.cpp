#include "popup/popup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_capture.h"

namespace quorvel {
namespace {

using platform::NativeWindow;
using platform::WindowEvent;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::LogRecord;

// The popup with fake parts. Focus-loss workers run on a pool of their own; their questions to the
// window wait until the test runs the loop (settle).
struct PopupFixture : ::testing::Test {
  testing::LogCapture log;
  platform::fake::FakeLoop loop;
  platform::fake::FakeDesktop desktop;
  platform::fake::FakeClock clock;
  platform::fake::FakeSleeper sleeper{&clock};
  WorkerPool workers{1};
  Popup popup{{.loop = loop, .desktop = desktop, .sleeper = sleeper, .workers = workers}};
  platform::fake::FakeWindow* window = nullptr;

  void SetUp() override {
    auto w = std::make_unique<platform::fake::FakeWindow>();
    window = w.get();
    popup.attach(std::move(w));
    ASSERT_TRUE(window->show());
    ASSERT_TRUE(window->focus());
  }

  // The user clicks elsewhere: the window is no longer focused and reports the loss.
  void lose_focus() {
    window->set_focused(false);
    window->fire(WindowEvent::FocusLost);
  }
  void settle() {
    loop.run_until([this] { return workers.idle(); });
  }
  ~PopupFixture() override { settle(); }
};

TEST_F(PopupFixture, FocusLossHidesAfterThePauseAndRestoresThePreviousWindow) {
  popup.flags().set_prev_window(NativeWindow{42});
  lose_focus();
  EXPECT_TRUE(window->visible) << "the worker hides, through the loop";
  settle();
  EXPECT_THAT(sleeper.slept(), ElementsAre(std::chrono::milliseconds(150)));
  EXPECT_FALSE(window->visible);
  EXPECT_THAT(desktop.activated(), ElementsAre(NativeWindow{42}));
  EXPECT_THAT(log.records(), ElementsAre(LogRecord{"INFO", "command.hide_window", "Hiding window"}));
}

TEST_F(PopupFixture, FocusThatReturnsWithinThePauseKeepsThePopup) {
  // A drag by the drag region: focus flickers away and back.
  lose_focus();
  window->set_focused(true);
  settle();
  EXPECT_TRUE(window->visible);
  EXPECT_EQ(window->hides, 0);
  EXPECT_THAT(log.records(), IsEmpty());
}

TEST_F(PopupFixture, AuthModeIsReadWhenFocusIsLostNotWhenTheWorkerWakes) {
  popup.flags().set_auth_mode(true);
  lose_focus();
  settle();
  EXPECT_THAT(sleeper.slept(), IsEmpty()) << "no worker started";
  EXPECT_TRUE(window->visible);

  popup.flags().set_auth_mode(false);
  lose_focus();
  popup.flags().set_auth_mode(true);  // too late for the worker already started
  settle();
  EXPECT_FALSE(window->visible);
}

TEST_F(PopupFixture, PinnedPopupIgnoresFocusLossCloseAndHide) {
  popup.flags().set_shortcut_available(false);
  popup.flags().set_prev_window(NativeWindow{7});
  lose_focus();
  window->fire(WindowEvent::CloseRequested);
  EXPECT_EQ(popup.hide(), std::nullopt);
  settle();
  EXPECT_THAT(sleeper.slept(), IsEmpty()) << "no worker started";
  EXPECT_TRUE(window->visible);
  EXPECT_THAT(desktop.activated(), IsEmpty());
  EXPECT_THAT(log.records(),
              ElementsAre(LogRecord{"WARN", "window", "Focus lost ignored because global shortcut is unavailable"},
                          LogRecord{"WARN", "command.hide_window", "Skip hide because global shortcut is unavailable"},
                          LogRecord{"WARN", "command.hide_window", "Skip hide because global shortcut is unavailable"}));
}

TEST_F(PopupFixture, CloseRequestHidesWithoutDestroying) {
  window->fire(WindowEvent::CloseRequested);
  EXPECT_FALSE(window->visible);
  EXPECT_THAT(desktop.activated(), IsEmpty()) << "no previous window was recorded";
  ASSERT_TRUE(window->show());  // the same window comes back
  EXPECT_TRUE(window->visible);
}

TEST_F(PopupFixture, FailedHideReportsTheErrorAndRestoresNothing) {
  popup.flags().set_prev_window(NativeWindow{42});
  window->fail_hide = "no such window";
  auto error = popup.hide();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->to_json(),
            R"({"code":"WINDOW_HIDE_FAILED","details":"no such window","message":"Failed to hide window"})");
  window->fire(WindowEvent::CloseRequested);
  lose_focus();
  settle();
  EXPECT_THAT(desktop.activated(), IsEmpty());
  const auto failure = LogRecord{"ERROR", "command.hide_window",
                                 "Failed to hide window | code=WINDOW_HIDE_FAILED | details=no such window"};
  EXPECT_THAT(log.records(),
              ElementsAre(LogRecord{"INFO", "command.hide_window", "Hiding window"}, failure,
                          LogRecord{"INFO", "command.hide_window", "Hiding window"}, failure,
                          LogRecord{"ERROR", "window",
                                    "CloseRequested hide failed | code=WINDOW_HIDE_FAILED | message=Failed to hide window"},
                          LogRecord{"INFO", "command.hide_window", "Hiding window"}, failure,
                          LogRecord{"ERROR", "window",
                                    "Focus-lost hide failed | code=WINDOW_HIDE_FAILED | message=Failed to hide window"}));
}

TEST_F(PopupFixture, AFailedFocusQuestionCountsAsUnfocused) {
  lose_focus();
  window->set_focused(true);
  window->fail_is_focused = "gone";
  settle();
  EXPECT_FALSE(window->visible);
}

TEST(PopupWithoutWindow, OperationsReportTheWindowMissing) {
  platform::fake::FakeLoop loop;
  platform::fake::FakeDesktop desktop;
  platform::fake::FakeSleeper sleeper;
  WorkerPool workers{1};
  Popup popup{{.loop = loop, .desktop = desktop, .sleeper = sleeper, .workers = workers}};
  EXPECT_FALSE(popup.show());
  EXPECT_FALSE(popup.is_visible());
}

}  // namespace
}  // namespace quorvel
