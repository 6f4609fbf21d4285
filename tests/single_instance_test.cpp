// The single-instance rule with real processes: each launch is a forked child that runs the real
// acquire in a runtime directory of the test's own, the first one serving launches on a GLib loop.
#include "platform/linux/single_instance.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// This executable's own bind, which the single-instance code calls: the same call, after a pause the
// test may set, so that a test can hold a launch between taking the lock and listening.
int bind_delay_ms = 0;

}  // namespace

extern "C" int bind(int fd, const sockaddr* address, socklen_t length) noexcept {
  using Bind = int (*)(int, const sockaddr*, socklen_t);
  static const auto real = reinterpret_cast<Bind>(dlsym(RTLD_NEXT, "bind"));
  if (bind_delay_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(bind_delay_ms));
  return real(fd, address, length);
}

namespace quorvel::platform::linux_x11 {
namespace {

namespace fs = std::filesystem;

constexpr const char* kIdentifier = "com.quorvel.test";
constexpr std::string_view kPayload{"/home/ann|/usr/bin/quorvel\0", 27};

// How a launch ended, as its exit status.
enum Ending : int {
  kFirstAndHeard = 10,  // the instance, and a later launch's payload reached it intact
  kFirstAlone = 11,     // the instance, and nobody handed over within the wait
  kHandedOver = 20,
  kIndependent = 30,
  kFailed = 40,
};

std::span<const std::byte> payload() { return std::as_bytes(std::span(kPayload.data(), kPayload.size())); }

// One launch: the real acquire; the instance then serves the loop until a payload arrives or
// `serve_ms` have passed.
Ending launch(int serve_ms) {
  SocketSingleInstance instance(kIdentifier);
  auto outcome = instance.acquire(payload());
  if (!outcome) return kFailed;
  if (*outcome == SingleInstance::Outcome::HandedOver) return kHandedOver;
  if (*outcome == SingleInstance::Outcome::Independent) return kIndependent;
  bool heard = false;
  GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
  instance.listen([&](std::span<const std::byte> bytes) {
    heard = std::ranges::equal(bytes, payload());
    g_main_loop_quit(loop);
  });
  const guint timer = g_timeout_add(serve_ms, [](gpointer l) -> gboolean {
    g_main_loop_quit(static_cast<GMainLoop*>(l));
    return G_SOURCE_REMOVE;
  }, loop);
  g_main_loop_run(loop);
  if (!heard) g_source_remove(timer);
  g_main_loop_unref(loop);
  return heard ? kFirstAndHeard : kFirstAlone;
}

// Whether the process holds a lock taken with flock, as the kernel lists them.
bool holds_lock(pid_t pid) {
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::string number, kind, mode, access;
    pid_t holder = 0;
    fields >> number >> kind >> mode >> access >> holder;
    if (kind == "FLOCK" && holder == pid) return true;
  }
  return false;
}

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "quorvel-instance-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    runtime_ = pattern;
    setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    bind_delay_ms = 0;
    std::error_code ec;
    fs::remove_all(runtime_, ec);
  }

  // A launch in a child process; it starts once the gate's pipe is closed by everyone else.
  static pid_t fork_launch(const int (&gate)[2], int serve_ms) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    close(gate[1]);
    char c;
    while (read(gate[0], &c, 1) > 0) {
    }
    const Ending ending = launch(serve_ms);
    _exit(ending);
  }

  static int ending_of(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  // Two launches let go at the same moment; their endings, sorted.
  std::array<int, 2> simultaneous_pair() {
    int gate[2];
    if (pipe(gate) != 0) return {-1, -1};
    const pid_t a = fork_launch(gate, 5000);
    const pid_t b = fork_launch(gate, 5000);
    close(gate[0]);
    close(gate[1]);  // both read the end of the pipe at once
    std::array<int, 2> endings{ending_of(a), ending_of(b)};
    std::ranges::sort(endings);
    // The next pair starts from an empty folder, as after a log-in.
    for (const auto& entry : fs::directory_iterator(runtime_)) fs::remove(entry.path());
    return endings;
  }

  // The lock as a running instance holds it, taken by the test itself.
  int hold_lock() {
    const int fd = open((runtime_ + "/" + kIdentifier + "-sim").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  }

  std::string runtime_;
};

TEST_F(SingleInstanceTest, OfAHundredSimultaneousPairsEverySecondLaunchHandsOver) {
  int independent = 0;
  for (int pair = 0; pair < 100; ++pair) {
    const auto endings = simultaneous_pair();
    if (endings[1] == kIndependent) ++independent;
    EXPECT_EQ(endings, (std::array<int, 2>{kFirstAndHeard, kHandedOver})) << "pair " << pair;
  }
  EXPECT_EQ(independent, 0);
}

TEST_F(SingleInstanceTest, ALaunchWaitsForAnInstanceSlowToListen) {
  // The first launch pauses between taking the lock and binding its socket.
  bind_delay_ms = 300;
  int gate[2];
  ASSERT_EQ(pipe(gate), 0);
  const pid_t first = fork_launch(gate, 5000);
  close(gate[0]);
  close(gate[1]);
  while (!holds_lock(first)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  bind_delay_ms = 0;
  const int second = launch(0);
  EXPECT_EQ(second, kHandedOver);
  EXPECT_EQ(ending_of(first), kFirstAndHeard);
}

TEST_F(SingleInstanceTest, ALockWhoseHolderNeverListensLeavesTheLaunchIndependent) {
  const int lock = hold_lock();
  EXPECT_EQ(launch(0), kIndependent);
  close(lock);
}

TEST_F(SingleInstanceTest, ALockGivenUpWhileTheLaunchWaitsMakesItTheInstance) {
  const int lock = hold_lock();
  std::thread release([lock] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    close(lock);
  });
  EXPECT_EQ(launch(0), kFirstAlone);
  release.join();
}

}  // namespace
}  // namespace quorvel::platform::linux_x11
