// The end of the Windows session through the real message loop: what the page set in a store, and
// never saved, is on disk by the time the system hears back from WM_ENDSESSION, for the process may
// be ended at once after.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "../log_capture.h"
#include "app.h"
#include "platform/windows/event_loop.h"
#include "thread_windows.h"

namespace quorvel {
namespace {

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return in ? std::string(std::istreambuf_iterator<char>(in), {}) : std::string("(no file)");
}

TEST(SessionEnd, WhatThePageSetIsSavedBeforeTheSystemHearsBack) {
  testing::LogCapture log;
  platform::fake::FakePlatform fake{log.root()};
  platform::win32::MessageLoop loop;
  auto platform = fake.view();
  platform::Platform system{.loop = loop,
                            .windows = platform.windows,
                            .desktop = platform.desktop,
                            .clipboard = platform.clipboard,
                            .primary = platform.primary,
                            .window_keys = platform.window_keys,
                            .keys = platform.keys,
                            .shell = platform.shell,
                            .shortcut = platform.shortcut,
                            .paths = platform.paths,
                            .single_instance = platform.single_instance,
                            .protector = platform.protector,
                            .random = platform.random,
                            .clock = platform.clock,
                            .sleeper = platform.sleeper,
                            .clipboard_changes = platform.clipboard_changes,
                            .held_keys = platform.held_keys,
                            .updates = platform.updates};
  App app{system};
  ASSERT_EQ(app.start("C:\\", {"quorvel.exe"}), App::Start::Running);
  app.open_window();
  // Until the page's operations have run on the workers and their answers on the loop.
  auto settle = [&] {
    app.workers().when_idle([&] { loop.post([&] { loop.quit(); }); });
    loop.run();
  };
  fake.windows.web_view->send(R"({"id":1,"op":"store.load","args":{"path":"auth.json"}})");
  settle();
  fake.windows.web_view->send(R"({"id":2,"op":"store.set","args":{"rid":1,"key":"other","value":"kept"}})");
  settle();
  const auto file = log.root() / "config/com.quorvel.desktop/auth.json";
  ASSERT_FALSE(std::filesystem::exists(file)) << "set alone writes nothing";

  // As the system ends a session: the question, then the end, each sent and waited for.
  std::string after_question, after_end;
  std::atomic<bool> answered = false;
  std::thread session([&, thread = GetCurrentThreadId()] {
    loop.call([] { return 0; });  // the loop runs: its windows exist
    // The loop's own window: the system's others on the thread (its input method window) answer
    // the question as any window does and are told nothing more here.
    for (HWND window : platform::win32::top_level_windows_of(thread)) {
      wchar_t type[64] = L"";
      GetClassNameW(window, type, 64);
      if (std::wstring(type) != L"com.quorvel.desktop-loop") continue;
      DWORD_PTR answer = 0;
      SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &answer);
      answered = answer == TRUE;
      after_question = read_file(file);
      SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &answer);
      after_end = read_file(file);
    }
  });
  loop.run();  // until the end of the session leaves it
  session.join();
  EXPECT_TRUE(answered) << "the session may end";
  EXPECT_EQ(after_question, "(no file)") << "a question saves nothing";
  EXPECT_EQ(after_end, "{\n  \"other\": \"kept\"\n}");
  app.finish_work();
}

}  // namespace
}  // namespace quorvel
