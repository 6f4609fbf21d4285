#include "base/log.h"
#include "base/path_text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "files.h"
#include "latch.h"
#include "platform/fake/fake_platform.h"

namespace quorvel::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;
using ::testing::ExitedWithCode;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// 2025-03-04 08:07:05.25 UTC, one hour ahead locally.
constexpr const char* stamp_text = "[2025-03-04 9:07:05.25 +01:00:00]";

using testing::read;

// The logger keeps its clock for the rest of the process.
platform::fake::FakeClock& shared_clock() {
  static auto* clock = new platform::fake::FakeClock;
  return *clock;
}

[[noreturn]] void fatal_here(const std::string& payload) { QUORVEL_FATAL(payload); }
const int fatal_line = __LINE__ - 1;

std::string panic_text(const std::string& location, const std::string& payload) {
  return "Unhandled panic captured | location=" + location + " | payload=" + payload;
}

std::string fatal_location() { return std::string(__FILE__) + ":" + std::to_string(fatal_line); }

class LoggerTest : public ::testing::Test {
 protected:
  LoggerTest() : root(unique_root()), paths(root) {}

  void SetUp() override {
    auto& clock = shared_clock();
    clock.set(time_point_cast<system_clock::duration>(sys_days{2025y / 3 / 4} + 8h + 7min + 5s + 250ms));
    clock.set_offset(1h);
    ASSERT_TRUE(init(paths.local_data(), clock));
  }

  ~LoggerTest() override {
    stop();
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // A death test's dying copy is this very process where it forks, but a fresh run of the program on
  // Windows, which makes the fixture again: there it takes the parent's folder from the environment.
  static constexpr const char* inherited_root = "QUORVEL_LOG_TEST_ROOT";
  void share_root_with_dying_copies(bool share) {
    static std::string entry;
    entry = std::string(inherited_root) + "=" + (share ? utf8(root) : "");
    putenv(entry.data());
  }

  static fs::path unique_root() {
    if (const char* inherited = std::getenv(inherited_root); inherited && *inherited) return path_from_utf8(inherited);
    std::random_device random;
    return fs::path(::testing::TempDir()) / ("quorvel_log_" + std::to_string(random()));
  }

  fs::path live() const { return root / "data" / "com.quorvel.desktop" / "logs" / "quorvel.log"; }

  fs::path root;
  platform::fake::FakePaths paths;
};

// Runs the death tests of one scope in a freshly started copy of the test program.
class FreshProcessDeathTests {
 public:
  FreshProcessDeathTests() : saved_(GTEST_FLAG_GET(death_test_style)) { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
  ~FreshProcessDeathTests() { GTEST_FLAG_SET(death_test_style, saved_); }

 private:
  std::string saved_;
};

TEST_F(LoggerTest, DirectoryIsUnderLocalDataAndInitCreatesIt) {
  auto dir = directory(paths.local_data());
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, root / "data" / "com.quorvel.desktop" / "logs");
  EXPECT_TRUE(fs::is_regular_file(live()));
}

TEST_F(LoggerTest, InfoAndAboveReachBothOutputs) {
  ::testing::internal::CaptureStdout();
  info("app", "Started");
  debug("app", "dropped");
  write(Record{.level = Level::Trace, .target = "webview", .message = "dropped"});
  write(Record{.level = Level::Debug, .target = "webview", .message = "dropped", .module = "m", .line = 3});
  warn("window", "Focus lost");
  write(Record{.level = Level::Error, .target = "webview:x", .message = "two\nlines", .key_values = {{"k", "v"}}});
  std::string out = ::testing::internal::GetCapturedStdout();

  std::string expected = std::string(stamp_text) + " [INFO] [app] Started\n" + stamp_text +
                         " [WARN] [window] Focus lost\n" + stamp_text + " [ERROR] [webview:x] two\\nlines\n";
  EXPECT_EQ(out, expected);
  EXPECT_EQ(read(live()), expected);
}

TEST_F(LoggerTest, DiscardingLoggerWritesNeitherOutput) {
  info("app", "kept");
  const std::string before = read(live());
  discard(shared_clock());
  ::testing::internal::CaptureStdout();
  info("app", "dropped");
  write(Record{.level = Level::Error, .target = "webview", .message = "two\nlines"});
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(read(live()), before);
}

// A debug record's text may be costly (a whole release manifest): while debug records are dropped, it
// is not even made.
TEST_F(LoggerTest, DroppedDebugRecordsAreNotMade) {
  ::testing::internal::CaptureStdout();
  bool made = false;
  debug("updater", [&] {
    made = true;
    return std::string("update response: {...}");
  });
  EXPECT_FALSE(made);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(Logger, InitFailsWithoutALocalDataFolder) {
  struct NoLocalData : platform::fake::FakePaths {
    NoLocalData() : FakePaths("/unused") {}
    Result<fs::path> local_data() override { return fail("XDG_DATA_HOME is not absolute"); }
  } paths;
  auto started = init(paths.local_data(), shared_clock());
  ASSERT_FALSE(started);
  EXPECT_THAT(started.error(), HasSubstr("XDG_DATA_HOME is not absolute"));
}

TEST(Logger, PageLevels) {
  const std::pair<long long, std::optional<Level>> cases[] = {
      {1, Level::Trace},   {2, Level::Debug},  {3, Level::Info},       {4, Level::Warn},
      {5, Level::Error},   {0, std::nullopt},  {6, std::nullopt},      {-1, std::nullopt},
      {1LL << 40, std::nullopt},
  };
  for (const auto& [number, level] : cases) EXPECT_EQ(level_from_page(number), level) << number;
}

TEST_F(LoggerTest, LinesFromManyThreadsNeverInterleave) {
  constexpr int threads = 8, per_thread = 250;
  ::testing::internal::CaptureStdout();
  std::vector<std::thread> writers;
  for (int t = 0; t < threads; ++t) {
    writers.emplace_back([t] {
      for (int i = 0; i < per_thread; ++i) info("shortcut", "writer " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& w : writers) w.join();
  ::testing::internal::GetCapturedStdout();

  std::set<std::string> expected, seen;
  for (int t = 0; t < threads; ++t)
    for (int i = 0; i < per_thread; ++i)
      expected.insert(std::string(stamp_text) + " [INFO] [shortcut] writer " + std::to_string(t) + " line " +
                      std::to_string(i));
  std::istringstream lines(read(live()));
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) seen.insert(line);
  EXPECT_EQ(count, threads * per_thread);
  EXPECT_EQ(seen, expected);
}

// A device that refuses every byte exists on POSIX only.
#if QUORVEL_POSIX_FILES
TEST_F(LoggerTest, FileFailureIsReportedAndTheLineWaitsForTheNextRecord) {
  fs::remove(live());
  fs::create_symlink("/dev/full", live());
  ASSERT_TRUE(init(paths.local_data(), shared_clock()));

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  info("app", "first");
  std::string err = ::testing::internal::GetCapturedStderr();
  std::string out = ::testing::internal::GetCapturedStdout();
  std::string first = std::string(stamp_text) + " [INFO] [app] first\n";
  EXPECT_EQ(out, first);
  EXPECT_THAT(err, StartsWith("Error performing logging."));
  EXPECT_THAT(err, HasSubstr(first));
  EXPECT_THAT(err, HasSubstr("quorvel.log"));

  fs::remove(live());
  ::testing::internal::CaptureStdout();
  info("app", "second");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(read(live()), first + stamp_text + " [INFO] [app] second\n");
}
#endif

// A device that refuses every byte exists on POSIX only.
#if QUORVEL_POSIX_FILES
TEST_F(LoggerTest, StandardOutputFailureIsReportedAndTheFileStillGetsTheLine) {
  auto path = live();
  std::string line = std::string(stamp_text) + " [INFO] [app] to the file\n";
  EXPECT_EXIT(
      {
        std::freopen("/dev/full", "w", stdout);
        info("app", "to the file");
        std::_Exit(read(path) == line ? 0 : 1);
      },
      ExitedWithCode(0), StartsWith("Error performing logging. Attempted line: " + line));
}
#endif

TEST(Logger, RecordsBeforeInitAreLost) {
  FreshProcessDeathTests fresh;
  EXPECT_EXIT(
      {
        ::testing::internal::CaptureStdout();
        error("app", "too early");
        std::_Exit(::testing::internal::GetCapturedStdout().empty() ? 0 : 1);
      },
      ExitedWithCode(0), "");
}

TEST(Panic, BeforeInitGoesToStandardError) {
  FreshProcessDeathTests fresh;
  EXPECT_EXIT(fatal_here("early"), ExitedWithCode(QUORVEL_PANIC_EXIT_STATUS), ::testing::Eq(panic_text(fatal_location(), "early") + "\n"));
}

TEST_F(LoggerTest, FatalWritesTheRecordAndEndsWithCodeSeven) {
  share_root_with_dying_copies(true);
  for (std::string payload : {"disk on fire", ""}) {
    SCOPED_TRACE(payload);
    std::string text = panic_text(fatal_location(), payload);
    EXPECT_EXIT(fatal_here(payload), ExitedWithCode(QUORVEL_PANIC_EXIT_STATUS), ::testing::Eq(text + "\n"));
    // the dying copy of the process wrote into this same directory
    EXPECT_THAT(read(live()), HasSubstr(std::string(stamp_text) + " [ERROR] [app] " + text + "\n"));
  }
  share_root_with_dying_copies(false);
}

TEST_F(LoggerTest, UncaughtExceptionsEndInPanic) {
  struct Case {
    void (*thrower)();
    const char* payload;
  };
  const Case cases[] = {
      {[] { throw std::runtime_error("disk gone"); }, "disk gone"},
      {[] { throw std::string("text payload"); }, "text payload"},
      {[] { throw "literal payload"; }, "literal payload"},
      {[] { throw 42; }, "non-string panic payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_EXIT(
        {
          install_panic_handler();
          std::thread(c.thrower).join();
        },
        ExitedWithCode(QUORVEL_PANIC_EXIT_STATUS), ::testing::Eq(panic_text("<unknown>", c.payload) + "\n"));
  }
}

// A clock that fails while the logger is formatting a line, or blocks there for good.
class TroubledClock : public Clock {
 public:
  enum class Mode { Fine, Panic, Block };
  system_clock::time_point now() override {
    if (mode == Mode::Panic) fatal_here("clock broke");
    if (mode == Mode::Block) {
      entered.count_down();
      never.wait();
    }
    return {};
  }
  std::optional<seconds> utc_offset(system_clock::time_point) override { return 0s; }
  Mode mode = Mode::Fine;
  testing::Latch entered{1}, never{1};
};

TEST_F(LoggerTest, PanicOnTheThreadThatHoldsTheLoggerDoesNotDeadlock) {
  EXPECT_EXIT(
      {
        static TroubledClock clock;
        if (!init(paths.local_data(), clock)) std::_Exit(1);
        clock.mode = TroubledClock::Mode::Panic;
        info("app", "never formatted");
      },
      ExitedWithCode(QUORVEL_PANIC_EXIT_STATUS), ::testing::Eq(panic_text(fatal_location(), "clock broke") + "\n"));
}

TEST_F(LoggerTest, PanicWhileAnotherThreadIsStuckInTheLoggerStillEnds) {
  EXPECT_EXIT(
      {
        static TroubledClock clock;
        if (!init(paths.local_data(), clock)) std::_Exit(1);
        clock.mode = TroubledClock::Mode::Block;
        std::thread([] { info("app", "stuck"); }).detach();
        clock.entered.wait();
        fatal_here("while stuck");
      },
      ExitedWithCode(QUORVEL_PANIC_EXIT_STATUS), ::testing::Eq(panic_text(fatal_location(), "while stuck") + "\n"));
}

}  // namespace
}  // namespace quorvel::log
