#include "app.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "base/path_text.h"
#include "log_capture.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::LogRecord;

struct AppFixture : ::testing::Test {
  testing::LogCapture log;
  platform::fake::FakePlatform fake{log.root()};
  platform::Platform platform = fake.view();
  App app{platform};

  ~AppFixture() override { fake.loop.run_until([this] { return app.workers().idle(); }); }
  // As run() does, up to the loop's first turn.
  void open_window() {
    ASSERT_EQ(app.start("/", {"/usr/bin/quorvel"}), App::Start::Running);
    app.open_window();
  }
  std::string log_dir() const { return utf8(log.root() / "data" / "com.quorvel.desktop" / "logs"); }
};

TEST_F(AppFixture, SetupRegistersTheShortcutAndWritesThreeRecords) {
  open_window();
  EXPECT_TRUE(fake.shortcut.handler);
  EXPECT_TRUE(app.popup().flags().shortcut_available());
  EXPECT_FALSE(fake.windows.window->visible) << "the popup starts hidden";
  EXPECT_EQ(fake.windows.web_view->loaded_, "/index.html");
  EXPECT_THAT(log.records(), ElementsAre(LogRecord{"INFO", "app", "App startup | mode=production"},
                                         LogRecord{"INFO", "app", "Log directory: " + log_dir()},
                                         LogRecord{"INFO", "app", "Global shortcut registered: Ctrl+1"}));
}

TEST_F(AppFixture, RefusedShortcutPinsTheShownPopup) {
  fake.shortcut.fail_with = "already grabbed";
  open_window();
  EXPECT_FALSE(app.popup().flags().shortcut_available());
  EXPECT_TRUE(fake.windows.window->visible);
  EXPECT_TRUE(fake.windows.window->focused_);
  EXPECT_THAT(log.records(),
              ElementsAre(LogRecord{"INFO", "app", "App startup | mode=production"},
                          LogRecord{"INFO", "app", "Log directory: " + log_dir()},
                          LogRecord{"ERROR", "app", "Failed to register global shortcut Ctrl+1: already grabbed"},
                          LogRecord{"WARN", "app", "Running without global shortcut; window shown as fallback"}));
}

TEST_F(AppFixture, AShortcutTheCompositorBindsLeavesThePopupHiddenAndHidable) {
  fake.shortcut.fail_with = "no global key grab";
  fake.shortcut.desktop_binds = true;
  open_window();
  EXPECT_TRUE(app.popup().flags().shortcut_available()) << "focus loss and hide_window hide it as usual";
  EXPECT_FALSE(fake.windows.window->visible);
  EXPECT_EQ(log.records().back(),
            (LogRecord{"INFO", "app", "Global shortcut comes from the compositor's key binding of `quorvel --capture`: "
                                      "no global key grab"}));
}

TEST_F(AppFixture, FallbackGoesOnWhenShowAndFocusFail) {
  open_window();
  fake.windows.window->fail_show = "show refused";
  fake.windows.window->fail_focus = "focus refused";
  fake.shortcut.fail_with = "already grabbed";
  app.setup();
  auto records = log.records();
  ASSERT_GE(records.size(), 4u);
  EXPECT_THAT(std::vector(records.end() - 3, records.end()),
              ElementsAre(LogRecord{"ERROR", "app", "Fallback window.show failed: show refused"},
                          LogRecord{"WARN", "app", "Fallback window.set_focus failed: focus refused"},
                          LogRecord{"WARN", "app", "Running without global shortcut; window shown as fallback"}));
}

TEST_F(AppFixture, SecondLaunchShowsAndFocusesThePopupWithoutTouchingThePreviousWindow) {
  open_window();
  app.popup().flags().set_prev_window(platform::NativeWindow{9});
  fake.windows.window->fail_unminimize = "not minimised";
  app.on_second_launch(decode_second_launch(encode_second_launch("/home/u", std::vector<std::string>{"/bin/q"})));
  EXPECT_TRUE(fake.windows.window->visible);
  EXPECT_TRUE(fake.windows.window->focused_);
  EXPECT_EQ(app.popup().flags().prev_window(), platform::NativeWindow{9});
  auto records = log.records();
  EXPECT_THAT(std::vector(records.end() - 2, records.end()),
              ElementsAre(LogRecord{"WARN", "single_instance", "Failed to unminimize window: not minimised"},
                          LogRecord{"INFO", "single_instance", "Second instance blocked; existing window focused"}));
}

TEST_F(AppFixture, ASecondLaunchWithCaptureCapturesAsTheShortcutDoes) {
  open_window();
  fake.desktop.set_foreground(platform::NativeWindow{5});
  fake.clipboard.text = "selected";
  fake.single_instance.deliver(encode_second_launch("/x", std::vector<std::string>{"/usr/bin/quorvel", "--capture"}));
  fake.loop.run_until([this] { return app.workers().idle(); });
  EXPECT_THAT(fake.keys.steps(), ElementsAre("press Control", "click c", "release Control", "close"));
  EXPECT_EQ(app.popup().flags().prev_window(), platform::NativeWindow{5});
  EXPECT_TRUE(fake.windows.window->visible);
  EXPECT_THAT(fake.windows.web_view->posted, ::testing::Contains(R"({"event":"clipboard-text","payload":"selected"})"));
}

TEST_F(AppFixture, AFirstLaunchWithCaptureCapturesOnceSetUp) {
  fake.clipboard.text = "selected";
  ASSERT_EQ(app.start("/", {"/usr/bin/quorvel", "--capture"}), App::Start::Running);
  app.open_window();
  fake.loop.run_until([this] { return app.workers().idle(); });
  EXPECT_THAT(fake.keys.steps(), ElementsAre("press Control", "click c", "release Control", "close"));
  EXPECT_TRUE(fake.windows.window->visible);
}

TEST_F(AppFixture, WhatThePageIsSentBeforeItsViewComesUpArrivesInOrderOnceItDoes) {
  fake.windows.web_view_later = true;
  open_window();
  EXPECT_TRUE(fake.shortcut.handler) << "start-up does not wait for the web view";
  ASSERT_TRUE(app.parts().page.emit("clipboard-text", "first"));
  ASSERT_TRUE(app.parts().page.send_to_channel(2, {{"n", 1}}));
  ASSERT_TRUE(app.parts().page.emit("clipboard-text", "third"));
  fake.loop.run_pending();
  EXPECT_EQ(fake.windows.web_view, nullptr);

  fake.windows.finish_web_view();
  auto* view = fake.windows.web_view;
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->loaded_, "/index.html");
  ASSERT_TRUE(view->server_);
  EXPECT_EQ(view->server_("/index.html").status, 200);
  view->send(R"({"id":1,"op":"cmd:set_auth_mode","args":{"active":true}})");
  ASSERT_TRUE(app.parts().page.emit("clipboard-text", "after"));
  fake.loop.run_pending();
  EXPECT_THAT(view->posted, ElementsAre(R"({"event":"clipboard-text","payload":"first"})",
                                        R"({"channel":2,"message":{"n":1}})",
                                        R"({"event":"clipboard-text","payload":"third"})",
                                        R"({"id":1,"ok":true,"value":null})",
                                        R"({"event":"clipboard-text","payload":"after"})"));
}

TEST_F(AppFixture, AWebViewThatCannotComeUpIsFatal) {
  fake.windows.web_view_later = true;
  fake.windows.fail_web_view = "no web engine";
  open_window();
  EXPECT_EXIT(fake.windows.finish_web_view(), ::testing::ExitedWithCode(QUORVEL_PANIC_EXIT_STATUS),
              HasSubstr("Failed to setup app: no web engine"));
}

TEST_F(AppFixture, HandedOverLaunchSendsItsDirectoryAndArgumentsAndWritesNothing) {
  fake.single_instance.outcome = platform::SingleInstance::Outcome::HandedOver;
  EXPECT_EQ(app.start("/work", {"/usr/bin/quorvel", "--x"}), App::Start::HandedOver);
  const std::string sent(reinterpret_cast<const char*>(fake.single_instance.sent.data()), fake.single_instance.sent.size());
  EXPECT_EQ(sent, std::string("/work|/usr/bin/quorvel|--x\0", 27));
  EXPECT_TRUE(log.records().empty());
}

TEST_F(AppFixture, FirstLaunchListensForLaterOnes) {
  open_window();
  fake.single_instance.deliver(encode_second_launch("/x", std::vector<std::string>{"/usr/bin/quorvel"}));
  EXPECT_EQ(log.records().back(), (LogRecord{"INFO", "single_instance", "Second instance blocked; existing window focused"}));
}

// After the loop has ended, a capture still waiting for the loop's answers gets them and completes.
TEST_F(AppFixture, FinishingWorkCompletesACaptureThatNeedsTheLoop) {
  open_window();
  fake.clipboard.text = "late";
  fake.shortcut.handler();
  app.finish_work();
  EXPECT_TRUE(app.workers().idle());
  EXPECT_TRUE(fake.windows.window->visible);
  EXPECT_THAT(fake.keys.steps(), ElementsAre("press Control", "click c", "release Control", "close"));
  EXPECT_FALSE(app.workers().post([] {})) << "no new work after the exit began";
}

// A store set but not saved is on disk once the program ends in order, and once the session ends,
// which may end the process before the loop does.
TEST(AppExit, AnOrderlyExitAndTheEndOfTheSessionSaveEveryOpenStore) {
  struct Case {
    const char* name;
    std::function<void(App&, platform::fake::FakeLoop&)> end;
  };
  const Case cases[] = {
      {"orderly exit", [](App& app, platform::fake::FakeLoop&) { app.shutdown(); }},
      {"end of the session", [](App&, platform::fake::FakeLoop& loop) { loop.end_session(); }},
  };
  for (const auto& c : cases) {
    testing::LogCapture log;
    platform::fake::FakePlatform fake{log.root()};
    auto platform = fake.view();
    App app{platform};
    ASSERT_EQ(app.start("/", {"/usr/bin/quorvel"}), App::Start::Running);
    app.open_window();
    auto settle = [&] { fake.loop.run_until([&] { return app.workers().idle(); }); };
    fake.windows.web_view->send(R"({"id":1,"op":"store.load","args":{"path":"auth.json"}})");
    settle();
    fake.windows.web_view->send(R"({"id":2,"op":"store.set","args":{"rid":1,"key":"other","value":"kept"}})");
    settle();
    const auto file = log.root() / "config/com.quorvel.desktop/auth.json";
    EXPECT_FALSE(std::filesystem::exists(file)) << c.name << ": set alone writes nothing";
    c.end(app, fake.loop);
    std::ifstream saved(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "{\n  \"other\": \"kept\"\n}") << c.name;
  }
}

TEST(AppStart, FailingFacilityEndsStartUpWithStatusOneAndTheFatalLine) {
  auto root = std::filesystem::temp_directory_path() / "quorvel-app-fatal";
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "data/com.quorvel.desktop");
  std::ofstream(root / "data/com.quorvel.desktop/logs") << "a file where the log folder belongs";
  platform::fake::FakePlatform fake{root};
  auto platform = fake.view();
  App app{platform};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(app.run("/", {"/usr/bin/quorvel"}), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, ::testing::StartsWith("Fatal runtime error: "));
  EXPECT_THAT(err, ::testing::EndsWith("\n"));
  EXPECT_EQ(fake.loop.pending(), 0u) << "the loop never starts";
  std::filesystem::remove_all(root);
}

// A directory name that is not text: an unpaired surrogate on Windows, a byte that is not UTF-8
// elsewhere. The launch still hands over, with the empty directory.
TEST(AppStart, DirectoryThatIsNoTextIsHandedOverAsTheEmptyText) {
  auto root = std::filesystem::temp_directory_path() / "quorvel-app-directory";
  std::filesystem::remove_all(root);
  platform::fake::FakePlatform fake{root};
  fake.single_instance.outcome = platform::SingleInstance::Outcome::HandedOver;
  auto platform = fake.view();
  App app{platform};
  using Unit = std::filesystem::path::value_type;
  const Unit broken = sizeof(Unit) == 1 ? static_cast<Unit>(0xFF) : static_cast<Unit>(0xD800);
  const std::filesystem::path directory(std::filesystem::path::string_type{Unit('/'), Unit('a'), broken});
  EXPECT_EQ(app.start(directory, {"quorvel", "x"}), App::Start::HandedOver);
  const std::string sent(reinterpret_cast<const char*>(fake.single_instance.sent.data()), fake.single_instance.sent.size());
  EXPECT_EQ(sent, std::string("|quorvel|x\0", 11));
  std::filesystem::remove_all(root);
}

TEST(AppStart, MissingDisplayIsFatalToo) {
  auto root = std::filesystem::temp_directory_path() / "quorvel-app-display";
  std::filesystem::remove_all(root);
  platform::fake::FakePlatform fake{root};
  fake.windows.fail_connect = "cannot open the X display";
  auto platform = fake.view();
  App app{platform};
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(app.start("/", {}), App::Start::Failed);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Fatal runtime error: cannot open the X display\n");
  log::stop();  // the log started before the display failed; its open file would keep the folder
  std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace quorvel
