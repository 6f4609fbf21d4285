#include "base/log_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "base/path_text.h"
#include "files.h"
#include "owner_only.h"
#include "platform/fake/fake_platform.h"

namespace quorvel::log {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;

using testing::read;

void put(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(utf8(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

std::string line_of(std::size_t bytes, char fill = 'x') { return std::string(bytes - 1, fill) + "\n"; }

class LogFileTest : public ::testing::Test {
 protected:
  LogFileTest() {
    std::random_device random;
    dir = fs::path(::testing::TempDir()) / ("quorvel_log_file_" + std::to_string(random()));
    fs::create_directories(dir);
    // 2025-03-04 08:07:05 UTC, one hour ahead locally
    clock.set(time_point_cast<system_clock::duration>(sys_days{2025y / 3 / 4} + 8h + 7min + 5s + 250ms));
    clock.set_offset(1h);
  }
  ~LogFileTest() override {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  fs::path live() const { return dir / "quorvel.log"; }

  // An empty folder again, whose live file then holds `bytes` bytes of old records; returns them.
  std::string fresh_live_file(std::size_t bytes) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string old = line_of(bytes, 'o');
    put(live(), old);
    return old;
  }

  static constexpr const char* stamp = "quorvel_2025-03-04_09-07-05.log";
  fs::path dir;
  platform::fake::FakeClock clock;
};

TEST(LogFileNames, RotatedKey) {
  const std::pair<const char*, std::optional<std::string_view>> cases[] = {
      {"quorvel_2025-03-04_09-07-05.log", "2025-03-04_09-07-05"},
      {"quorvel_notes.log", "notes"},
      {"quorvel_.log", ""},
      {"quorvel_a.log.log", "a.log"},
      {"quorvel.log", std::nullopt},
      {"quorvel_2025-03-04_09-07-05.log.bak", std::nullopt},
      {"quorvel.log.bak", std::nullopt},
      {"quorvelx_1.log", std::nullopt},
      {"quorvel-1.log", std::nullopt},
      {"quorvel_1.txt", std::nullopt},
      {"quorvel_.lo", std::nullopt},
      {"other_1.log", std::nullopt},
      {"Quorvel_1.log", std::nullopt},
  };
  for (const auto& [name, key] : cases) EXPECT_EQ(rotated_key(name), key) << name;
}

TEST_F(LogFileTest, StartCreatesDirectoryAndAppendsToExistingFile) {
  auto nested = dir / "a" / "b" / "logs";
  {
    LogFile file(nested, clock);
    ASSERT_TRUE(file.start());
    ASSERT_TRUE(file.write("one\n"));
  }
  LogFile file(nested, clock);
  ASSERT_TRUE(file.start());
  EXPECT_EQ(file.size(), 4u);
  ASSERT_TRUE(file.write("two\n"));
  EXPECT_EQ(read(nested / "quorvel.log"), "one\ntwo\n");
  EXPECT_EQ(file.size(), 8u);
}

TEST_F(LogFileTest, StartFailsWhenTheDirectoryCannotBeCreated) {
  put(dir / "blocker", "a file, not a folder");
  LogFile file(dir / "blocker" / "logs", clock);
  auto started = file.start();
  ASSERT_FALSE(started);
  EXPECT_NE(started.error().find("log directory"), std::string::npos) << started.error();
}

TEST_F(LogFileTest, StartRotatesOnlyAFullFile) {
  struct Case {
    std::size_t existing;
    bool rotated;
  };
  for (auto [existing, rotated] : {Case{1'000'000, true}, Case{999'999, false}}) {
    SCOPED_TRACE(existing);
    const std::string old = fresh_live_file(existing);
    LogFile file(dir, clock);
    ASSERT_TRUE(file.start());
    if (rotated) {
      EXPECT_EQ(read(dir / stamp), old);
      EXPECT_EQ(read(live()), "");
      EXPECT_EQ(file.size(), 0u);
    } else {
      EXPECT_FALSE(fs::exists(dir / stamp));
      EXPECT_EQ(file.size(), existing);
    }
  }
}

TEST_F(LogFileTest, RotatesBeforeALineThatWouldPassTheLimit) {
  struct Case {
    std::size_t existing, line;
    bool rotates;
  };
  for (auto [existing, line_size, rotates] : {Case{999'990, 20, true}, Case{999'980, 20, false}}) {
    SCOPED_TRACE(existing);
    const std::string old = fresh_live_file(existing);
    LogFile file(dir, clock);
    ASSERT_TRUE(file.start());

    std::string line = line_of(line_size, 'n');
    ASSERT_TRUE(file.write(line));
    if (rotates) {
      EXPECT_EQ(read(dir / stamp), old);
      EXPECT_EQ(read(live()), line);
      EXPECT_EQ(file.size(), line_size);
    } else {
      EXPECT_EQ(names_in(dir), std::vector<std::string>{"quorvel.log"});
      EXPECT_EQ(file.size(), 1'000'000u);
    }
  }
}

TEST_F(LogFileTest, OversizedLineGoesIntoAnEmptyFileAndTheNextLineRotates) {
  LogFile file(dir, clock);
  ASSERT_TRUE(file.start());
  std::string big = line_of(1'000'005, 'b');
  ASSERT_TRUE(file.write(big));
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"quorvel.log"});
  EXPECT_EQ(file.size(), big.size());

  ASSERT_TRUE(file.write("next\n"));
  EXPECT_EQ(read(dir / stamp), big);
  EXPECT_EQ(read(live()), "next\n");
}

TEST_F(LogFileTest, StartPrunesToSevenBySortKey) {
  const std::vector<std::string> rotated = {
      "quorvel_.log",  // empty key: smallest of all
      "quorvel_2025-01-01_00-00-00.log", "quorvel_2025-01-02_00-00-00.log", "quorvel_2025-01-03_00-00-00.log",
      "quorvel_2025-01-04_00-00-00.log", "quorvel_2025-01-05_00-00-00.log", "quorvel_2025-01-06_00-00-00.log",
      "quorvel_2025-01-07_00-00-00.log", "quorvel_2025-01-08_00-00-00.log",
      "quorvel_notes.log",  // letters sort after digits
  };
  const std::vector<std::string> bystanders = {
      "quorvel_2000-01-01_00-00-00.log.bak", "quorvel.log.bak", "quorvelx_1.log", "quorvel_1.txt", "other_1.log",
  };
  for (const auto& name : rotated) put(dir / name, name);
  for (const auto& name : bystanders) put(dir / name, name);

  LogFile file(dir, clock);
  ASSERT_TRUE(file.start());

  std::vector<std::string> expected = bystanders;
  expected.push_back("quorvel.log");
  expected.insert(expected.end(), rotated.begin() + 3, rotated.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(names_in(dir), expected);
}

TEST_F(LogFileTest, RotationKeepsSevenRotatedFiles) {
  for (int day = 1; day <= 7; ++day) put(dir / ("quorvel_2025-01-0" + std::to_string(day) + "_00-00-00.log"), "old");
  put(dir / "quorvel_2025-01-01_00-00-00.log.bak", "kept");
  put(live(), line_of(999'990));
  LogFile file(dir, clock);
  ASSERT_TRUE(file.start());
  ASSERT_TRUE(file.write(line_of(20)));

  EXPECT_EQ(names_in(dir), (std::vector<std::string>{
                               "quorvel.log", "quorvel_2025-01-01_00-00-00.log.bak",
                               "quorvel_2025-01-02_00-00-00.log", "quorvel_2025-01-03_00-00-00.log",
                               "quorvel_2025-01-04_00-00-00.log", "quorvel_2025-01-05_00-00-00.log",
                               "quorvel_2025-01-06_00-00-00.log", "quorvel_2025-01-07_00-00-00.log", stamp}));
}

TEST_F(LogFileTest, RotationsWithinOneSecondMoveTheEarlierFileToBak) {
  put(live(), line_of(1'000'000, '1'));
  LogFile file(dir, clock);
  ASSERT_TRUE(file.start());  // first rotation
  std::string second = line_of(1'000'000, '2');
  std::string third = line_of(1'000'000, '3');
  ASSERT_TRUE(file.write(second));  // into the empty file
  clock.advance(500ms);             // 05.25 s to 05.75 s: still the same second
  ASSERT_TRUE(file.write(third));   // second rotation
  EXPECT_EQ(read(dir / (std::string(stamp) + ".bak")), line_of(1'000'000, '1'));
  EXPECT_EQ(read(dir / stamp), second);

  ASSERT_TRUE(file.write("last\n"));  // third rotation replaces the older .bak
  EXPECT_EQ(read(dir / (std::string(stamp) + ".bak")), second);
  EXPECT_EQ(read(dir / stamp), third);
  EXPECT_EQ(read(live()), "last\n");
}

// A device that refuses every byte exists on POSIX only.
#if QUORVEL_POSIX_FILES
TEST_F(LogFileTest, FailedWriteIsKeptAndWrittenBeforeTheNextLine) {
  // A live file that accepts opening but refuses every byte.
  fs::create_symlink("/dev/full", live());
  LogFile file(dir, clock);
  ASSERT_TRUE(file.start());

  auto failed = file.write("one\n");
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("quorvel.log"), std::string::npos) << failed.error();
  EXPECT_EQ(file.pending_bytes(), 4u);

  fs::remove(live());
  ASSERT_TRUE(file.write("two\n"));
  EXPECT_EQ(read(live()), "one\ntwo\n");
  EXPECT_EQ(file.size(), 8u);
  EXPECT_EQ(file.pending_bytes(), 0u);
}
#endif

TEST_F(LogFileTest, FailedRotationIsRetriedByTheNextLine) {
  std::string old = line_of(999'990, 'o');
  put(live(), old);
  // The rotated name and its .bak are both taken by non-empty folders: neither rename can succeed.
  fs::create_directories(dir / stamp / "inside");
  fs::create_directories(dir / (std::string(stamp) + ".bak") / "inside");
  LogFile file(dir, clock);
  ASSERT_TRUE(file.start());

  std::string first = line_of(20, 'a');
  ASSERT_FALSE(file.write(first));
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(read(live()), old);

  fs::remove_all(dir / stamp);
  fs::remove_all(dir / (std::string(stamp) + ".bak"));
  std::string second = line_of(20, 'b');
  ASSERT_TRUE(file.write(second));
  EXPECT_EQ(read(dir / stamp), old);
  EXPECT_EQ(read(live()), first + second);
  EXPECT_EQ(file.size(), 40u);
}

// ---- who may read the log ----

TEST_F(LogFileTest, TheFolderAndEveryFileAreTheOwnersAloneWhateverTheUmask) {
  const auto logs = dir / "fresh" / "logs";
  {
    const testing::PermissiveCreation open_creation;
    LogFile file(logs, clock, 10);
    ASSERT_TRUE(file.start());
    ASSERT_TRUE(file.write(line_of(10, '1')));
    ASSERT_TRUE(file.write(line_of(10, '2')));  // a rotation
    ASSERT_TRUE(file.write(line_of(10, '3')));  // another in the same second: the first goes to .bak
  }

  EXPECT_EQ(names_in(logs), (std::vector<std::string>{"quorvel.log", stamp, std::string(stamp) + ".bak"}));
  if (testing::access_can_be_narrowed()) {
    EXPECT_TRUE(testing::owner_only(logs, true));
  }
  for (const auto& name : names_in(logs)) EXPECT_TRUE(testing::owner_only(logs / name)) << name;
}

TEST_F(LogFileTest, AnExistingFolderAndLiveFileOpenToOthersAreNarrowed) {
  if (!testing::access_can_be_narrowed()) GTEST_SKIP() << "this system keeps an existing file's access list";
  put(live(), "before\n");
  testing::open_to_everyone(dir);
  testing::open_to_everyone(live());
  ASSERT_FALSE(testing::owner_only(dir, true));
  ASSERT_FALSE(testing::owner_only(live()));
  LogFile file(dir, clock);
  ASSERT_TRUE(file.start());
  ASSERT_TRUE(file.write("after\n"));
  EXPECT_TRUE(testing::owner_only(dir, true));
  EXPECT_TRUE(testing::owner_only(live()));
  EXPECT_EQ(read(live()), "before\nafter\n");
}

// Symbolic links and the descriptors a child sees through /proc: POSIX only (the Windows form of
// the inheritance case is among the backend's own tests).
#if QUORVEL_POSIX_FILES
fs::perms mode_of(const fs::path& path) { return fs::status(path).permissions() & fs::perms::all; }

TEST_F(LogFileTest, AFolderLinkedElsewhereIsUsedAndWhatItPointsToKeepsItsMode) {
  const auto elsewhere = dir / "elsewhere";
  fs::create_directories(elsewhere);
  const auto open_to_all = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(elsewhere, open_to_all, fs::perm_options::replace);
  fs::create_directory_symlink(elsewhere, dir / "logs");
  LogFile file(dir / "logs", clock);
  ASSERT_TRUE(file.start());
  ASSERT_TRUE(file.write("one\n"));
  EXPECT_EQ(mode_of(elsewhere), open_to_all);
  EXPECT_TRUE(testing::owner_only(elsewhere / "quorvel.log"));  // the file is still the owner's alone
}

TEST_F(LogFileTest, AProgramThatTheProcessStartsDoesNotInheritTheLogFile) {
  LogFile file(dir, clock);
  ASSERT_TRUE(file.start());
  ASSERT_TRUE(file.write("one\n"));
  // ls, started through a shell, lists the descriptors it has: its output file, never the log.
  const auto listing = dir / "descriptors.txt";
  ASSERT_EQ(std::system(("ls -l /proc/self/fd/ > '" + listing.string() + "' 2>&1").c_str()), 0);
  const auto text = read(listing);
  EXPECT_NE(text.find("descriptors.txt"), std::string::npos) << text;
  EXPECT_EQ(text.find("quorvel.log"), std::string::npos) << text;
}
#endif

}  // namespace
}  // namespace quorvel::log
