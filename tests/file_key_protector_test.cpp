#include "services/file_key_protector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files.h"
#include "log_capture.h"
#include "platform/fake/fake_platform.h"
#include "services/sealing.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;
using testing::LogCapture;

using testing::read;

class FileKey : public ::testing::Test {
 protected:
  fs::path key_file() const { return log.root() / "data/com.quorvel.desktop/store.key"; }

  LogCapture log;
  platform::fake::FakePaths paths{log.root()};
  platform::fake::FakeRandom random;
};

TEST_F(FileKey, SealsWithAnOwnerOnlyKeyThatALaterRunReads) {
  const std::string secret = "refresh-token-swordfish";
  std::string sealed;
  {
    FileKeyProtector protector{paths, random};
    sealed = protector.protect(secret).value();
    EXPECT_THAT(sealed, Not(HasSubstr("swordfish")));
    EXPECT_NE(protector.protect(secret).value(), sealed);  // a fresh nonce each time
    EXPECT_EQ(protector.unprotect(sealed), secret);
    EXPECT_EQ(protector.unprotect(protector.protect("").value()), "");
  }
  EXPECT_EQ(read(key_file()).size(), sealing::key_size);
  EXPECT_EQ(fs::status(key_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_THAT(log.messages(), Contains("Created the store key file " + key_file().string()));

  FileKeyProtector next_run{paths, random};
  EXPECT_EQ(next_run.unprotect(sealed), secret);
}

TEST_F(FileKey, DamagedOrForeignSealedValuesAreRefused) {
  FileKeyProtector protector{paths, random};
  const auto sealed = protector.protect("a.b.c").value();

  auto flipped = sealed;
  flipped.back() = static_cast<char>(flipped.back() ^ 1);
  platform::fake::FakePaths elsewhere{log.root() / "elsewhere"};
  FileKeyProtector other_key{elsewhere, random};
  auto keyring_kind = sealed;
  keyring_kind[0] = static_cast<char>(sealing::KeyKind::Keyring);

  for (const auto& bad : {flipped, sealed.substr(0, 20), std::string(), other_key.protect("a.b.c").value(), keyring_kind}) {
    SCOPED_TRACE(::testing::PrintToString(bad));
    EXPECT_FALSE(protector.unprotect(bad).has_value());
  }
}

TEST_F(FileKey, ADamagedKeyFileIsSetAsideAndReplaced) {
  fs::create_directories(key_file().parent_path());
  std::ofstream(key_file(), std::ios::binary) << "too short";
  FileKeyProtector protector{paths, random};
  const auto sealed = protector.protect("a.b.c");
  ASSERT_TRUE(sealed.has_value()) << sealed.error();
  EXPECT_EQ(protector.unprotect(*sealed), "a.b.c");
  EXPECT_EQ(read(key_file()).size(), sealing::key_size);
  EXPECT_EQ(read(key_file().string() + ".damaged"), "too short");
  EXPECT_THAT(log.messages(), Contains(StartsWith("The store key file was damaged and is set aside as ")));
}

TEST_F(FileKey, TemporaryFilesOfAKilledCreationAreRemovedAtTheFirstUse) {
  fs::create_directories(key_file().parent_path());
  const fs::path leftover = key_file().parent_path() / ".store.key.00112233aabbccdd.tmp";
  const fs::path other = key_file().parent_path() / ".store.key.damaged.00112233aabbccdd.tmp";
  std::ofstream(leftover) << "half a key";
  std::ofstream(other) << "not the key's";
  FileKeyProtector protector{paths, random};
  ASSERT_TRUE(protector.protect("a.b.c").has_value());
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_TRUE(fs::exists(other));
}

TEST_F(FileKey, AnUnusableFolderFailsWithTheSystemsTextAndWritesNothing) {
  platform::fake::FakePaths blocked{log.root() / "blocked"};
  fs::create_directories(log.root() / "blocked");
  std::ofstream(log.root() / "blocked/data") << "a file where the folder must be";
  FileKeyProtector protector{blocked, random};
  EXPECT_EQ(protector.protect("a.b.c"), fail("Not a directory"));

  fs::create_directories(key_file());  // a folder where the key must be
  FileKeyProtector here{paths, random};
  EXPECT_EQ(here.protect("a.b.c"), fail("could not read the key file: Is a directory"));
}

}  // namespace
}  // namespace quorvel
