// The message loop: posts from other threads, quit and run again, and the requests that end a process.
#include "platform/windows/event_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/path_text.h"
#include "process_launch.h"
#include "thread_windows.h"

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

TEST(MessageLoop, RunInsidePostedWorkEndsOnItsOwnQuitAndTheOuterRunGoesOn) {
  MessageLoop loop;
  std::string ran;
  loop.post([&] {
    loop.post([&] {
      ran += "inner ";
      loop.quit();
    });
    loop.run();
    ran += "back ";
    loop.post([&] {
      ran += "outer";
      loop.quit();
    });
  });
  ASSERT_TRUE(run_until_ended(loop, 10s));
  EXPECT_EQ(ran, "inner back outer");
}

// What ends a process politely reaches the loop's hidden top-level window from another thread or
// process; a cancelled end of session does not end the loop. Only the end of the session runs the
// hook, on the loop thread, before the message's sender hears back.
TEST(MessageLoop, EndOfSessionAndCloseRequestsEndTheRun) {
  struct Case {
    const char* name;
    UINT message;
    WPARAM wparam;
    bool ends;
    bool session_ends;
  };
  const Case cases[] = {
      {"session ends", WM_ENDSESSION, TRUE, true, true},
      {"close request", WM_CLOSE, 0, true, false},
      {"end of session cancelled", WM_ENDSESSION, FALSE, false, false},
  };
  for (const auto& c : cases) {
    MessageLoop loop;
    std::atomic<bool> ended_by_request = true;
    std::atomic<int> hook_ran = 0, hook_ran_when_answered = -1;
    std::atomic<bool> hook_on_loop = false;
    loop.on_session_end([&] {
      hook_on_loop = loop.on_loop_thread();
      ++hook_ran;
    });
    std::thread sender([&, thread = GetCurrentThreadId()] {
      loop.call([] { return 0; });  // the loop runs: its windows exist
      const auto windows = top_level_windows_of(thread);
      EXPECT_FALSE(windows.empty()) << c.name;
      // As the system does it: to every top-level window, each send answered or given up (once the
      // loop has ended, nobody answers the rest).
      for (HWND window : windows) {
        DWORD_PTR answer = 0;
        if (c.message == WM_ENDSESSION) {
          SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 1000, &answer);
          SendMessageTimeoutW(window, c.message, c.wparam, ENDSESSION_LOGOFF, SMTO_NORMAL, 1000, &answer);
          if (hook_ran_when_answered < 0) hook_ran_when_answered = hook_ran.load();
        } else {
          PostMessageW(window, c.message, c.wparam, 0);
        }
      }
      if (c.ends) return;
      std::this_thread::sleep_for(300ms);
      loop.post([&] {
        ended_by_request = false;
        loop.quit();
      });
    });
    EXPECT_TRUE(run_until_ended(loop, 20s)) << c.name;
    EXPECT_EQ(ended_by_request, c.ends) << c.name;
    sender.join();
    EXPECT_EQ(hook_ran, c.session_ends ? 1 : 0) << c.name;
    if (c.session_ends) {
      EXPECT_EQ(hook_ran_when_answered, 1) << c.name << ": the hook is done before the system hears back";
      EXPECT_TRUE(hook_on_loop) << c.name;
    }
  }
}

// taskkill without /F asks the process's top-level windows to close.
TEST(MessageLoop, TaskkillEndsTheRunOfAnotherProcess) {
  const auto folder = testing::fresh_folder("taskkill");
  // The helper says when its loop runs, and with it has its windows.
  auto child = testing::start_helper({"loop", utf8(folder / "running")});
  ASSERT_TRUE(testing::wait_for_file(folder / "running", 30s));
  const DWORD pid = child.id();

  std::wstring system(MAX_PATH, L'\0');
  system.resize(GetSystemDirectoryW(system.data(), MAX_PATH));
  const std::filesystem::path taskkill = std::filesystem::path(system) / L"taskkill.exe";
  auto killer = testing::start_program(taskkill, L"taskkill /PID " + std::to_wstring(pid));
  killer.wait(10s);
  EXPECT_EQ(child.wait(10s), 7u);  // the helper's status once run() has returned
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace quorvel::platform::win32
