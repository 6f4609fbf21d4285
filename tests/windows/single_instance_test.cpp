// The single-instance rule: the named mutex, the instance window and the second launch's message,
// between real processes and from threads of this one.
#include "platform/windows/single_instance.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/path_text.h"
#include "platform/windows/event_loop.h"
#include "base/windows/text.h"
#include "process_launch.h"

namespace quorvel::platform::win32 {
namespace {

using namespace std::chrono_literals;
using Outcome = SingleInstance::Outcome;

// Each test its own names, so that runs side by side never meet.
std::string identifier(const std::string& test) {
  return "com.quorvel.test-" + test + "-" + std::to_string(GetCurrentProcessId());
}

HWND instance_window(const std::string& id) { return FindWindowW(windows::wide(id + "-sic").c_str(), windows::wide(id + "-siw").c_str()); }

// Holds the named mutex from a thread of its own, as another instance would, until `hold` has passed
// (then the thread ends without releasing it: the mutex is abandoned).
class MutexHolder {
 public:
  MutexHolder(const std::string& id, std::chrono::milliseconds hold) {
    thread_ = std::thread([this, name = windows::wide(id + "-sim"), hold] {
      HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
      SetEvent(ready_);
      std::this_thread::sleep_for(hold);
      CloseHandle(mutex);
    });
    WaitForSingleObject(ready_, INFINITE);
  }
  ~MutexHolder() {
    thread_.join();
    CloseHandle(ready_);
  }

 private:
  HANDLE ready_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread thread_;
};

TEST(SingleInstance, SecondLaunchHandsItsDirectoryAndArgumentsToTheRunningInstance) {
  const std::string id = identifier("handover");
  const auto folder = testing::fresh_folder("handover");
  const auto received = folder / "received";
  // The instance waits half a second before its loop runs: a launch meanwhile waits for it.
  auto first = testing::start_helper({"first", id, utf8(received), "500"});
  const auto deadline = std::chrono::steady_clock::now() + 30s;  // Wine starts slowly on a busy machine
  while (!instance_window(id) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  ASSERT_NE(instance_window(id), nullptr);

  const auto directory = folder / path_from_utf8("Zoë 日本 folder");
  std::filesystem::create_directories(directory);
  const std::vector<std::string> args{"second", id, "with space", "Grüße", "日本語", "", "a|b"};
  auto second = testing::start_helper(args, directory);
  EXPECT_EQ(second.wait(20s), 20u);  // handed over
  EXPECT_EQ(first.wait(20s), 10u);   // the instance heard it

  // directory "|" program "|" arguments, without the trailing zero: a "|" inside an argument stays
  // as sent (the receiver splits there).
  std::string expected = utf8(directory) + "|" + utf8(testing::helper_path());
  for (const auto& arg : args) expected += "|" + arg;
  EXPECT_EQ(testing::wait_for_file(received, 1s), expected);
  std::filesystem::remove_all(folder);
}

TEST(SingleInstance, MutexHeldWithoutWindowGivesAnIndependentInstanceAfterTwoSeconds) {
  const std::string id = identifier("independent");
  MutexHolder holder(id, 4s);
  MutexSingleInstance instance(id);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(instance.acquire(std::as_bytes(std::span("x", 2))), Outcome::Independent);
  EXPECT_GE(std::chrono::steady_clock::now() - started, 1500ms);  // it waited for a starting instance
  EXPECT_EQ(instance_window(id), nullptr);  // an independent instance hears nobody
}

TEST(SingleInstance, LaunchBecomesTheInstanceWhenTheHolderEndsWhileItWaits) {
  const std::string id = identifier("abandoned");
  MutexHolder holder(id, 300ms);
  MutexSingleInstance instance(id);
  EXPECT_EQ(instance.acquire(std::as_bytes(std::span("x", 2))), Outcome::First);
  EXPECT_NE(instance_window(id), nullptr);
  instance.release();
  EXPECT_EQ(instance_window(id), nullptr);
  // Released: the next launch finds the name free.
  MutexSingleInstance next(id);
  EXPECT_EQ(next.acquire(std::as_bytes(std::span("x", 2))), Outcome::First);
}

// Any process may send the instance window a WM_COPYDATA: only the launch message reaches the
// handler, cut to its bound; a close request leaves the window.
TEST(SingleInstance, InstanceWindowTakesOnlyTheLaunchMessageAndBoundsIt) {
  const std::string id = identifier("window");
  MessageLoop loop;
  MutexSingleInstance instance(id);
  ASSERT_EQ(instance.acquire(std::as_bytes(std::span("x", 2))), Outcome::First);
  std::vector<std::string> heard;
  instance.listen([&](std::span<const std::byte> bytes) {
    heard.emplace_back(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  });
  HWND window = instance_window(id);
  ASSERT_NE(window, nullptr);

  const std::string launch("C:\\home|C:\\quorvel.exe\0", 23);
  const std::string huge(200 * 1024, 'x');
  std::vector<LRESULT> answers;
  std::thread sender([&] {
    auto send = [&](ULONG_PTR kind, const std::string& bytes) {
      COPYDATASTRUCT data{kind, static_cast<DWORD>(bytes.size()), const_cast<char*>(bytes.data())};
      answers.push_back(SendMessageW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)));
    };
    send(7, launch);
    send(MutexSingleInstance::kMessageKind, launch);
    send(MutexSingleInstance::kMessageKind, huge);
    send(MutexSingleInstance::kMessageKind, "");
    SendMessageW(window, WM_CLOSE, 0, 0);
    loop.post([&loop] { loop.quit(); });
  });
  loop.run();
  sender.join();

  EXPECT_EQ(answers, (std::vector<LRESULT>{1, 1, 1, 1}));
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_EQ(heard[0], "C:\\home|C:\\quorvel.exe");
  EXPECT_EQ(heard[1], huge.substr(0, MutexSingleInstance::kMaxPayload));
  EXPECT_EQ(heard[2], "");
  EXPECT_TRUE(IsWindow(window));
}

}  // namespace
}  // namespace quorvel::platform::win32
