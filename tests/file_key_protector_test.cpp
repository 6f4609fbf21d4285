#include "platform/linux/file_key_protector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "files.h"
#include "log_capture.h"
#include "platform/fake/fake_platform.h"
#include "base/sealing.h"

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
  fs::permissions(key_file(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
  FileKeyProtector protector{paths, random};
  const auto sealed = protector.protect("a.b.c");
  ASSERT_TRUE(sealed.has_value()) << sealed.error();
  EXPECT_EQ(protector.unprotect(*sealed), "a.b.c");
  EXPECT_EQ(read(key_file()).size(), sealing::key_size);
  EXPECT_EQ(read(key_file().string() + ".damaged"), "too short");
  EXPECT_THAT(log.messages(), Contains(StartsWith("The store key file was damaged and is set aside as ")));
}

// A key that others could have read is no secret any more: it is set aside like a damaged one.
struct ExposedKey {
  const char* name;
  std::function<void(const fs::path& key, const fs::path& elsewhere)> make;
  std::string why;  // in the warning, between "The store key file " and " and is set aside as "
};

TEST_F(FileKey, AKeyFileOthersCouldReadIsSetAsideAndReplaced) {
  const std::string old_key(sealing::key_size, 'k');
  const auto with_mode = [&](fs::perms mode) {
    return [=](const fs::path& key, const fs::path&) {
      std::ofstream(key, std::ios::binary) << old_key;
      fs::permissions(key, mode, fs::perm_options::replace);
    };
  };
  const auto link_to = [&](fs::perms mode) {
    return [=](const fs::path& key, const fs::path& elsewhere) {
      std::ofstream(elsewhere, std::ios::binary) << old_key;
      fs::permissions(elsewhere, mode, fs::perm_options::replace);
      fs::create_symlink(elsewhere, key);
    };
  };
  using fs::perms;
  std::vector<ExposedKey> cases = {
      {"readable by all", with_mode(perms::owner_read | perms::owner_write | perms::group_read | perms::others_read),
       "is open to other users (mode 0644)"},
      {"readable by the group", with_mode(perms::owner_read | perms::owner_write | perms::group_read),
       "is open to other users (mode 0640)"},
      {"readable by others", with_mode(perms::owner_read | perms::others_read), "is open to other users (mode 0404)"},
      {"writable by the group", with_mode(perms::owner_read | perms::owner_write | perms::group_write),
       "is open to other users (mode 0620)"},
      {"a link to a file readable by all", link_to(perms::owner_read | perms::owner_write | perms::others_read),
       "is a symbolic link"},
      {"a link to an owner-only file", link_to(perms::owner_read | perms::owner_write), "is a symbolic link"},
      {"a link to nothing", [](const fs::path& key, const fs::path& elsewhere) { fs::create_symlink(elsewhere, key); },
       "is a symbolic link"},
  };
  if (::geteuid() == 0)  // only root can give a file away
    cases.push_back({"another user's",
                     [&](const fs::path& key, const fs::path&) {
                       std::ofstream(key, std::ios::binary) << old_key;
                       fs::permissions(key, perms::owner_read | perms::owner_write, fs::perm_options::replace);
                       ASSERT_EQ(::chown(key.c_str(), 65534, 65534), 0);
                     },
                     "belongs to another user (uid 65534)"});

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    platform::fake::FakePaths here{log.root() / ("case" + std::to_string(i))};
    const fs::path key = log.root() / ("case" + std::to_string(i)) / "data/com.quorvel.desktop/store.key";
    const fs::path elsewhere = log.root() / ("elsewhere" + std::to_string(i));
    fs::create_directories(key.parent_path());
    c.make(key, elsewhere);

    FileKeyProtector protector{here, random};
    const auto sealed = protector.protect("a.b.c");
    ASSERT_TRUE(sealed.has_value()) << sealed.error();
    EXPECT_EQ(protector.unprotect(*sealed), "a.b.c");

    // A new key of its own, owner-only, in place of the old one.
    EXPECT_FALSE(fs::is_symlink(key));
    EXPECT_EQ(fs::status(key).permissions() & perms::all, perms::owner_read | perms::owner_write);
    EXPECT_EQ(read(key).size(), sealing::key_size);
    EXPECT_NE(read(key), old_key);
    // The old one set aside as it was: a link stays a link, and what it points to is not touched.
    const fs::path aside = key.string() + ".damaged";
    EXPECT_TRUE(fs::exists(fs::symlink_status(aside)));
    if (fs::is_symlink(aside)) {
      EXPECT_EQ(fs::read_symlink(aside), elsewhere);
      if (fs::exists(elsewhere)) {
        EXPECT_EQ(read(elsewhere), old_key);
      }
    } else {
      EXPECT_EQ(read(aside), old_key);
    }
    EXPECT_THAT(log.messages(), Contains("The store key file " + c.why + " and is set aside as " + aside.string()));
  }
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
