// The message loop: posts from other threads, quit and run again, and the requests that end a process.
#include "platform/windows/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "process_launch.h"

namespace quorvel::platform::win32 {
namespace {

using namespace std::chrono_literals;

// Runs the loop; false when only the watchdog ended it.
bool run_until_ended(MessageLoop& loop, std::chrono::milliseconds patience) {
  std::atomic<bool> ended_by_watchdog = false, done = false;
  std::thread watchdog([&] {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    if (done) return;
    ended_by_watchdog = true;
    loop.post([&loop] { loop.quit(); });
  });
  loop.run();
  done = true;
  watchdog.join();
  return !ended_by_watchdog;
}

// The loop's hidden top-level window, once its run() has made it: where taskkill and the session's
// end knock.
HWND top_level_window_of(DWORD thread, std::chrono::milliseconds patience = 10s) {
  HWND found = nullptr;
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    EnumThreadWindows(
        thread,
        [](HWND window, LPARAM out) -> BOOL {
          *reinterpret_cast<HWND*>(out) = window;
          return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    if (found || std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(10ms);
  }
}

TEST(MessageLoop, PostsFromSeveralThreadsRunOnTheLoopInTheOrderOfEachThread) {
  MessageLoop loop;
  constexpr int kThreads = 4, kEach = 500;
  std::vector<std::vector<int>> seen(kThreads);
  int total = 0;
  bool always_on_loop = true;
  auto count = [&] {
    if (++total == kThreads * kEach + 1) loop.quit();
  };
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i)
        loop.post([&, t, i] {
          always_on_loop = always_on_loop && loop.on_loop_thread();
          seen[t].push_back(i);
          count();
        });
    });
  // call() waits for its answer through post.
  std::thread caller([&] {
    const int answer = loop.call([&] {
      count();
      return 42;
    });
    EXPECT_EQ(answer, 42);
  });
  const bool ended = run_until_ended(loop, 20s);
  for (auto& poster : posters) poster.join();
  caller.join();
  ASSERT_TRUE(ended) << total << " of " << kThreads * kEach + 1 << " ran";
  EXPECT_TRUE(always_on_loop);
  for (int t = 0; t < kThreads; ++t) {
    ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kEach)) << "thread " << t;
    for (int i = 0; i < kEach; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
  }
}

TEST(MessageLoop, WorkPostedWhileStoppedWaitsForRunAndQuitLeavesTheRestForTheNextRun) {
  MessageLoop loop;
  std::vector<char> ran;
  loop.post([&] { ran.push_back('a'); });
  loop.post([&] {
    ran.push_back('b');
    loop.quit();
  });
  loop.post([&] {
    ran.push_back('c');
    loop.quit();
  });
  // A message pump outside run() (a modal loop) dispatches the wake-up, but runs no work.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_TRUE(ran.empty());

  ASSERT_TRUE(run_until_ended(loop, 10s));
  EXPECT_EQ(std::string(ran.begin(), ran.end()), "ab");
  ASSERT_TRUE(run_until_ended(loop, 10s));
  EXPECT_EQ(std::string(ran.begin(), ran.end()), "abc");
}

// What ends a process politely reaches the loop's hidden top-level window from another thread or
// process; a cancelled end of session does not end the loop.
TEST(MessageLoop, EndOfSessionAndCloseRequestsEndTheRun) {
  struct Case {
    const char* name;
    UINT message;
    WPARAM wparam;
    bool ends;
  };
  const Case cases[] = {
      {"session ends", WM_ENDSESSION, TRUE, true},
      {"close request", WM_CLOSE, 0, true},
      {"end of session cancelled", WM_ENDSESSION, FALSE, false},
  };
  for (const auto& c : cases) {
    MessageLoop loop;
    EXPECT_EQ(top_level_window_of(GetCurrentThreadId(), 0ms), nullptr) << "made before the first run";
    HWND window = nullptr;
    std::thread sender([&, thread = GetCurrentThreadId()] {
      window = top_level_window_of(thread);
      ASSERT_NE(window, nullptr) << c.name;
      if (c.message == WM_ENDSESSION) {
        EXPECT_TRUE(SendMessageW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF)) << c.name;
        SendMessageW(window, c.message, c.wparam, ENDSESSION_LOGOFF);
      } else {
        PostMessageW(window, c.message, c.wparam, 0);
      }
    });
    EXPECT_EQ(run_until_ended(loop, c.ends ? 10s : 500ms), c.ends) << c.name;
    sender.join();
    EXPECT_TRUE(IsWindow(window)) << c.name;
  }
}

// taskkill without /F asks the process's top-level windows to close.
TEST(MessageLoop, TaskkillEndsTheRunOfAnotherProcess) {
  auto child = testing::start_helper({"loop"});
  const DWORD pid = child.id();
  // Its windows exist once the loop is made; the request waits in its queue until the loop runs.
  auto has_window = [pid] {
    struct Search {
      DWORD pid;
      bool found = false;
    } search{pid};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
          auto* s = reinterpret_cast<Search*>(data);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          if (owner == s->pid) s->found = true;
          return !s->found;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
  };
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!has_window() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_TRUE(has_window());

  std::wstring system(MAX_PATH, L'\0');
  system.resize(GetSystemDirectoryW(system.data(), MAX_PATH));
  const std::filesystem::path taskkill = std::filesystem::path(system) / L"taskkill.exe";
  auto killer = testing::start_program(taskkill, L"taskkill /PID " + std::to_wstring(pid));
  killer.wait(10s);
  EXPECT_EQ(child.wait(10s), 7u);  // the helper's status once run() has returned
}

}  // namespace
}  // namespace quorvel::platform::win32
