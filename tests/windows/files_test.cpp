#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <dpapi.h>
#include <io.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/atomic_file.h"
#include "base/log.h"
#include "base/path_text.h"
#include "device_id.h"
#include "../files.h"
#include "../owner_only.h"
#include "platform/windows/protector.h"
#include "platform/windows/system.h"
#include "services/resource_table.h"
#include "services/store.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using testing::read;
using testing::write;
namespace win32 = platform::win32;

std::wstring environment(const wchar_t* name) {
  wchar_t buffer[1024];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 1024);
  return length > 0 && length < 1024 ? std::wstring(buffer, length) : std::wstring();
}

// A fresh folder under the system's temporary folder, removed afterwards.
class Scratch {
 public:
  explicit Scratch(const std::string& name)
      : path_(win32::KnownFolderPaths().temp_dir() / path_from_utf8("quorvel-files-" + name)) {
    std::error_code ec;
    fs::remove_all(path_, ec);
    fs::create_directories(path_);
  }
  ~Scratch() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(utf8(entry.path().filename()));
  std::sort(names.begin(), names.end());
  return names;
}

// ---- data protection ----

TEST(DpapiProtector, SealsAndOpensForTheSameUser) {
  win32::DpapiProtector protector;
  for (const std::string& plain : {std::string(), std::string("eyJhbGciOi.token.sig"), std::string(5000, 'x'),
                                  std::string("\0with\xFFnul", 10)}) {
    SCOPED_TRACE(plain.size());
    const auto sealed = protector.protect(plain);
    ASSERT_TRUE(sealed) << sealed.error();
    if (!plain.empty()) {
      EXPECT_EQ(sealed->find(plain), std::string::npos);
    }
    const auto opened = protector.unprotect(*sealed);
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(*opened, plain);
  }
}

// Sealed under a key this user's protector does not hold: here the same user's key with other
// entropy, which is what another user's value looks like to it.
std::string sealed_with_entropy(const std::string& plain) {
  DATA_BLOB in{static_cast<DWORD>(plain.size()), reinterpret_cast<BYTE*>(const_cast<char*>(plain.data()))};
  std::string salt = "someone else";
  DATA_BLOB entropy{static_cast<DWORD>(salt.size()), reinterpret_cast<BYTE*>(salt.data())};
  DATA_BLOB out{};
  EXPECT_TRUE(CryptProtectData(&in, nullptr, &entropy, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out));
  std::string sealed(reinterpret_cast<char*>(out.pbData), out.cbData);
  LocalFree(out.pbData);
  return sealed;
}

TEST(DpapiProtector, AForeignOrDamagedSealIsRefusedWithTheSystemsReason) {
  win32::DpapiProtector protector;
  auto ours = protector.protect("secret value");
  ASSERT_TRUE(ours);
  std::string damaged = *ours;
  damaged.back() = static_cast<char>(damaged.back() ^ 0x40);  // in the seal's signature
  std::string cut = ours->substr(0, ours->size() - 8);
  for (const auto& [what, sealed] : {std::pair<const char*, std::string>{"foreign", sealed_with_entropy("secret value")},
                                     {"damaged", damaged},
                                     {"cut short", cut},
                                     {"not sealed at all", "secret value"}}) {
    SCOPED_TRACE(what);
    const auto opened = protector.unprotect(sealed);
    ASSERT_FALSE(opened) << "opened as " << ::testing::PrintToString(*opened);
    EXPECT_THAT(opened.error(), StartsWith("Could not unprotect the value"));
    EXPECT_THAT(opened.error(), HasSubstr("(os error "));
  }
}

// ---- folders, random, clock ----

TEST(KnownFolderPaths, RoamingAndLocalAreTheUsersOwnDistinctAbsoluteFolders) {
  win32::KnownFolderPaths paths;
  const auto roaming = paths.roaming_data();
  const auto local = paths.local_data();
  ASSERT_TRUE(roaming) << roaming.error();
  ASSERT_TRUE(local) << local.error();
  EXPECT_TRUE(roaming->is_absolute()) << utf8(*roaming);
  EXPECT_TRUE(local->is_absolute()) << utf8(*local);
  EXPECT_NE(*roaming, *local);
  EXPECT_TRUE(fs::is_directory(*roaming));
  EXPECT_TRUE(fs::is_directory(*local));
  const fs::path profile = environment(L"USERPROFILE");
  ASSERT_FALSE(profile.empty());
  for (const auto& folder : {*roaming, *local}) {
    const auto relative = fs::relative(folder, profile);
    EXPECT_FALSE(relative.empty() || *relative.begin() == "..") << utf8(folder) << " is not under " << utf8(profile);
  }
  EXPECT_TRUE(paths.temp_dir().is_absolute());
  EXPECT_TRUE(fs::is_directory(paths.temp_dir()));
}

TEST(KnownFolderPaths, TheExecutableIsThisProgram) {
  const auto program = win32::KnownFolderPaths().executable();
  ASSERT_TRUE(program) << program.error();
  EXPECT_EQ(program->filename(), fs::path(L"windows_files_test.exe"));
  EXPECT_TRUE(fs::is_regular_file(*program));
}

TEST(SystemRandom, FillsSmallAndLargeBuffersWithDistinctBytes) {
  Random& random = system_random();
  std::array<std::byte, 32> a{}, b{};
  ASSERT_TRUE(random.fill(a));
  ASSERT_TRUE(random.fill(b));
  EXPECT_NE(a, b);
  EXPECT_NE(a, (std::array<std::byte, 32>{}));
  std::vector<std::byte> large(1 << 20);
  ASSERT_TRUE(random.fill(large));
  // A megabyte that is still zero at its end was not filled there.
  EXPECT_NE(std::vector<std::byte>(large.end() - 64, large.end()), std::vector<std::byte>(64));
  EXPECT_TRUE(random.fill({}));
}

TEST(LocalClock, TheOffsetIsTheTimeZonesAtThatMoment) {
  win32::LocalClock clock;
  const auto now = clock.now();
  const auto offset = clock.utc_offset(now);
  ASSERT_TRUE(offset.has_value());
  TIME_ZONE_INFORMATION zone{};
  const DWORD kind = GetTimeZoneInformation(&zone);
  long bias = zone.Bias + (kind == TIME_ZONE_ID_DAYLIGHT ? zone.DaylightBias : kind == TIME_ZONE_ID_STANDARD ? zone.StandardBias : 0);
  EXPECT_EQ(offset->count(), -60L * bias);
}

TEST(WindowsUpdates, TheSystemRootIsTheWindowsFolder) {
  const auto root = win32::WindowsUpdates().system_root();
  ASSERT_TRUE(root.has_value());
  EXPECT_TRUE(fs::is_directory(path_from_utf8(*root) / "System32")) << *root;
}

// ---- the file layer ----

TEST(AtomicFile, ReplacesAnExistingFileWholeAndKeepsItToTheUser) {
  Scratch scratch("replace");
  Random& random = system_random();
  const auto file = scratch.path() / L"auth \u00e9t\u00e9.json";  // a name beyond the ANSI code page's reach
  write(file, "old contents, longer than the new ones");
  ASSERT_TRUE(replace_file(file, "new", random));
  EXPECT_EQ(read(file), "new");
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{utf8(file.filename())});
  EXPECT_TRUE(testing::owner_only(file));

  const auto owned = read_owner_only_file(file);
  ASSERT_TRUE(owned) << owned.error();
  EXPECT_EQ(owned->bytes, "new");
  EXPECT_EQ(owned->exposed, "");
}

TEST(AtomicFile, CreateNewFileRefusesATakenName) {
  Scratch scratch("create-new");
  Random& random = system_random();
  const auto file = scratch.path() / L"key";
  EXPECT_FALSE(create_new_file(file, "first", random));
  EXPECT_EQ(create_new_file(file, "second", random), std::errc::file_exists);
  EXPECT_EQ(read(file), "first");
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"key"});
}

TEST(AtomicFile, AFileOpenToOthersIsExposedAndAFolderFails) {
  Scratch scratch("exposed");
  Random& random = system_random();
  const auto file = scratch.path() / L"key";
  ASSERT_TRUE(replace_file(file, "k", random));
  testing::open_to_everyone(file);
  const auto owned = read_owner_only_file(file);
  ASSERT_TRUE(owned) << owned.error();
  EXPECT_EQ(owned->bytes, std::nullopt);
  EXPECT_THAT(owned->exposed, StartsWith("is open to other users ("));

  EXPECT_EQ(read_owner_only_file(scratch.path() / L"missing")->bytes, std::nullopt);
  EXPECT_FALSE(read_owner_only_file(scratch.path()));
  EXPECT_FALSE(read_whole_file(scratch.path()));
  EXPECT_EQ(*read_whole_file(scratch.path() / L"missing"), std::nullopt);
}

TEST(AtomicFile, TheAppendedFileIsOwnerOnlyAndNotInherited) {
  Scratch scratch("append");
  const auto file = scratch.path() / L"quorvel.log";
  write(file, "before\n");
  const bool narrowed = testing::access_can_be_narrowed();
  if (narrowed) testing::open_to_everyone(file);
  auto opened = open_owner_only_for_append(file);
  ASSERT_TRUE(opened) << opened.error();
  DWORD flags = 0;
  ASSERT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(*opened))), &flags));
  EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);
  ASSERT_EQ(std::fputs("after\n", *opened), 0);
  std::fclose(*opened);
  EXPECT_EQ(read(file), "before\nafter\n");
  // Where the system keeps an existing file's list (Wine), only a new file shows the narrowing.
  const auto fresh = scratch.path() / L"fresh.log";
  auto created = open_owner_only_for_append(fresh);
  ASSERT_TRUE(created) << created.error();
  std::fclose(*created);
  EXPECT_TRUE(testing::owner_only(fresh));
  if (narrowed) {
    EXPECT_TRUE(testing::owner_only(file));
  }
}

// Started as a copy of this program by the next case: waits while it is asked to.
TEST(AtomicFile, RunningProgram) {
  if (environment(L"QUORVEL_STAY_RUNNING").empty()) GTEST_SKIP() << "only as the running program of another case";
  std::this_thread::sleep_for(std::chrono::seconds(60));
}

TEST(AtomicFile, ReplacesARunningProgram) {
  Scratch scratch("running");
  Random& random = system_random();
  const auto self = win32::KnownFolderPaths().executable();
  ASSERT_TRUE(self);
  const auto program = scratch.path() / L"quorvel.exe";
  fs::copy_file(*self, program);
  ASSERT_TRUE(SetEnvironmentVariableW(L"QUORVEL_STAY_RUNNING", L"1"));
  std::wstring command = L"\"" + program.wstring() + L"\" --gtest_filter=AtomicFile.RunningProgram";
  STARTUPINFOW startup{.cb = sizeof(STARTUPINFOW)};
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  SetEnvironmentVariableW(L"QUORVEL_STAY_RUNNING", nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // its image is mapped by now

  const auto replaced = replace_executable(program, "new program", random);
  TerminateProcess(process.hProcess, 0);
  WaitForSingleObject(process.hProcess, 10000);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  ASSERT_TRUE(replaced) << replaced.error();
  EXPECT_EQ(read(program), "new program");

  // The next replacement clears whatever the running one left aside.
  ASSERT_TRUE(replace_executable(program, "newer program", random));
  EXPECT_EQ(read(program), "newer program");
  EXPECT_EQ(names_in(scratch.path()), std::vector<std::string>{"quorvel.exe"});
}

// ---- the core's files in the user's folders ----

class UserFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(roaming && local);
    std::error_code ec;
    fs::remove_all(*roaming / L"com.quorvel.desktop", ec);
    fs::remove_all(*local / L"com.quorvel.desktop", ec);
  }
  win32::KnownFolderPaths paths;
  Random& random = system_random();
  win32::LocalClock clock;
  Result<fs::path> roaming = paths.roaming_data();
  Result<fs::path> local = paths.local_data();
};

TEST_F(UserFolders, TheLogTheDeviceIdAndTheStoreLandInTheirFolders) {
  ASSERT_TRUE(log::init(paths.local_data(), clock));
  log::info("app", "hello from Windows");
  const auto logs = *local / L"com.quorvel.desktop" / L"logs";
  EXPECT_EQ(log::directory(paths.local_data()), logs);
  EXPECT_THAT(read(logs / L"quorvel.log"), HasSubstr("[INFO] [app] hello from Windows\n"));
  if (testing::access_can_be_narrowed()) {
    EXPECT_TRUE(testing::owner_only(logs, true));
  }

  const auto id = get_device_id(paths, random);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(read(*roaming / L"com.quorvel.desktop" / L"device.json"), "{\n  \"deviceId\": \"" + *id + "\"\n}");

  win32::DpapiProtector protector;
  ResourceTable resources;
  {
    StoreService stores(paths, protector, random, resources);
    const auto store = stores.open("auth.json");
    ASSERT_TRUE(store) << store.error();
    ASSERT_TRUE(stores.set(*store, "accessToken", "the-access-token"));
    ASSERT_TRUE(stores.set(*store, "other", "plain"));
    ASSERT_TRUE(stores.save(*store));
  }
  const auto text = read(*roaming / L"com.quorvel.desktop" / L"auth.json");
  EXPECT_THAT(text, HasSubstr("\"accessToken\": \"qv1:"));
  EXPECT_EQ(text.find("the-access-token"), std::string::npos);
  EXPECT_THAT(text, HasSubstr("\"other\": \"plain\""));

  StoreService again(paths, protector, random, resources);
  const auto store = again.open("auth.json");
  ASSERT_TRUE(store);
  EXPECT_EQ(*again.get(*store, "accessToken"), nlohmann::json::array({"the-access-token", true}));

  // The file system's other spellings of the token file are the same store, sealed all the same.
  for (const std::string name : {"AUTH.JSON", "auth.json.", "Auth.Json "}) {
    SCOPED_TRACE(name);
    const auto same = again.open(name);
    ASSERT_TRUE(same) << same.error();
    EXPECT_EQ(*same, *store);
  }
  ASSERT_TRUE(again.set(*store, "refreshToken", "the-refresh-token"));
  ASSERT_TRUE(again.save(*again.open("AUTH.JSON")));
  EXPECT_EQ(read(*roaming / L"com.quorvel.desktop" / L"auth.json").find("the-refresh-token"), std::string::npos);
  EXPECT_FALSE(again.open("auth.json::$DATA"));
}

}  // namespace
}  // namespace quorvel
