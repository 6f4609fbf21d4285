// The core's answer to a Ctrl+1 that another program holds, with the real hot key and the rest faked.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <thread>

#include "app.h"
#include "../log_capture.h"
#include "platform/windows/shortcut.h"
#include "platform/windows/text.h"

namespace quorvel {
namespace {

using ::testing::ElementsAre;
using testing::LogRecord;

TEST(ShortcutFallback, AHotKeyHeldElsewherePinsTheShownPopup) {
  std::atomic<bool> registered{false}, ready{false}, release{false};
  std::thread other([&] {
    registered = RegisterHotKey(nullptr, 7, MOD_CONTROL, '1');
    ready = true;
    while (!release) Sleep(2);
    if (registered) UnregisterHotKey(nullptr, 7);
  });
  while (!ready) Sleep(1);
  ASSERT_TRUE(registered);
  {
    testing::LogCapture log;
    platform::fake::FakePlatform fake{log.root()};
    platform::win32::HotKeyShortcut shortcut;
    const platform::Platform faked = fake.view();
    platform::Platform mixed{.loop = faked.loop, .windows = faked.windows, .desktop = faked.desktop,
                             .clipboard = faked.clipboard, .primary = faked.primary,
                             .window_keys = faked.window_keys, .keys = faked.keys, .shell = faked.shell,
                             .shortcut = shortcut, .paths = faked.paths, .single_instance = faked.single_instance,
                             .protector = faked.protector, .random = faked.random, .clock = faked.clock,
                             .sleeper = faked.sleeper, .clipboard_changes = faked.clipboard_changes,
                             .held_keys = faked.held_keys, .updates = faked.updates};
    App app{mixed};
    app.open_window();
    EXPECT_FALSE(app.popup().flags().shortcut_available());
    EXPECT_TRUE(fake.windows.window->visible);
    const std::string refused = "the system refused the hot key Ctrl+1: " +
                                platform::win32::error_text(ERROR_HOTKEY_ALREADY_REGISTERED);
    const auto records = log.records();
    ASSERT_GE(records.size(), 2u);
    EXPECT_THAT(std::vector(records.end() - 2, records.end()),
                ElementsAre(LogRecord{"ERROR", "app", "Failed to register global shortcut Ctrl+1: " + refused},
                            LogRecord{"WARN", "app", "Running without global shortcut; window shown as fallback"}));
    fake.loop.run_until([&] { return app.workers().idle(); });
  }
  release = true;
  other.join();
}

}  // namespace
}  // namespace quorvel
