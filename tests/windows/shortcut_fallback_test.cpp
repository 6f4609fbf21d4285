// The core's answer to a Ctrl+1 that another program holds, with the real hot key and the rest faked.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <system_error>
#include <thread>

#include "app.h"
#include "base/log.h"
#include "platform/fake/fake_platform.h"
#include "platform/windows/shortcut.h"

namespace quorvel {
namespace {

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
  const auto root = std::filesystem::temp_directory_path() / "quorvel-test-shortcut-fallback";
  {
    platform::fake::FakePlatform fake{root};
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
    ASSERT_EQ(app.start("/", {"quorvel"}), App::Start::Running);
    app.open_window();
    EXPECT_FALSE(app.popup().flags().shortcut_available());
    EXPECT_TRUE(fake.windows.window->visible);
    EXPECT_TRUE(fake.windows.window->focused_);
    EXPECT_FALSE(app.popup().hide());
    EXPECT_TRUE(fake.windows.window->visible) << "a pinned popup stays shown";
    fake.loop.run_until([&] { return app.workers().idle(); });
  }
  log::stop();  // its open file would keep the folder
  release = true;
  other.join();
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
}

}  // namespace
}  // namespace quorvel
