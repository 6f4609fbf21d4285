// The Linux protector against real D-Bus situations. Cases named KeyringSession run inside the session
// that keyring_session.sh sets up (QUORVEL_TEST_SECRET_SERVICE names it) and skip anywhere else.
#include "platform/linux/protector.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "log_capture.h"
#include "platform/fake/fake_platform.h"
#include "platform/linux/file_key_protector.h"
#include "base/sealing.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using platform::linux_x11::KeyringProtector;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using testing::LogCapture;
using testing::LogRecord;

// The error is streamed only when the expectation fails, so error() is not called on a success. A
// failed seal gives no kind, and the caller's comparison then fails too.
std::optional<sealing::KeyKind> kind(const Result<std::string>& sealed) {
  EXPECT_TRUE(sealed.has_value()) << sealed.error();
  return sealed ? sealing::kind_of(*sealed) : std::nullopt;
}

// Gives each test its own data root and captured log, and undoes environment changes in the
// destructor, which runs even after a failed ASSERT.
class Keyring : public ::testing::Test {
 protected:
  // Names the variable to restore after the test.
  void set_env(const char* name, const char* value) {
    // The old value is copied before the change, since setenv may invalidate the pointer from
    // getenv. A variable that was unset is saved as nullopt, so it is removed again rather than
    // left empty.
    if (const char* old = std::getenv(name)) saved_.emplace_back(name, old);
    else saved_.emplace_back(name, std::nullopt);
    if (value) setenv(name, value, 1);
    else unsetenv(name);
  }
  ~Keyring() override {
    // Newest first matters when a variable is set twice: going from 1 to 2 to 3 saves 1 and 2, and
    // undoing in reverse restores 2, then 1.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) setenv(it->first.c_str(), it->second->c_str(), 1);
      else unsetenv(it->first.c_str());
    }
  }
  std::vector<LogRecord> warnings() const {
    std::vector<LogRecord> out;
    for (auto& r : log.records())
      if (std::get<0>(r) == "WARN") out.push_back(r);
    return out;
  }
  fs::path key_file() const { return log.root() / "data/com.quorvel.desktop/store.key"; }

  // Declared ahead of paths, which is built from its root.
  LogCapture log;
  platform::fake::FakePaths paths{log.root()};
  platform::fake::FakeRandom random;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(Keyring, WithoutASessionBusSealsWithTheKeyFileAndSaysSoOnce) {
  fs::create_directories(log.root() / "run");
  set_env("DBUS_SESSION_BUS_ADDRESS", nullptr);
  // An existing but empty runtime directory: a session bus can also be found through a socket
  // there, so clearing the address alone would not be enough.
  set_env("XDG_RUNTIME_DIR", (log.root() / "run").c_str());
  KeyringProtector protector{paths, random};
  const auto sealed = protector.protect("aaa.bbb.ccc");
  EXPECT_EQ(kind(sealed), sealing::KeyKind::File);
  EXPECT_EQ(protector.unprotect(*sealed), "aaa.bbb.ccc");
  EXPECT_TRUE(protector.protect("again").has_value());
  // A separate protector on the same paths can open the value, which proves that the fallback uses
  // the ordinary key file and not a key of its own.
  FileKeyProtector file_key{paths, random};
  EXPECT_EQ(file_key.unprotect(*sealed), "aaa.bbb.ccc");
  EXPECT_THAT(warnings(), ElementsAre(LogRecord{"WARN", "store",
                                                "Secret Service unavailable, protecting credentials with the local "
                                                "key file: no D-Bus session bus"}));
}

TEST_F(Keyring, ABusThatCannotBeReachedFallsBackToTheKeyFile) {
  set_env("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (log.root() / "no-bus").string()).c_str());
  KeyringProtector protector{paths, random};
  const auto sealed = protector.protect("aaa.bbb.ccc");
  EXPECT_EQ(kind(sealed), sealing::KeyKind::File);
  EXPECT_EQ(protector.unprotect(*sealed), "aaa.bbb.ccc");
  ASSERT_EQ(warnings().size(), 1u);
  // Only the start is compared, because the rest of the message depends on how the connection
  // failed.
  EXPECT_THAT(std::get<2>(warnings()[0]), StartsWith("Secret Service unavailable, protecting credentials with the local key file: "));
}

TEST_F(Keyring, AValueSealedWithAnUnavailableKeyringKeyIsRefusedNotMisread) {
  set_env("DBUS_SESSION_BUS_ADDRESS", nullptr);
  set_env("XDG_RUNTIME_DIR", nullptr);
  KeyringProtector protector{paths, random};
  // The first byte names the kind of key. The filler after it need not be valid, since the value
  // is refused for its missing key; "plain text" begins with a byte that names no kind and gets a
  // different error.
  std::string foreign(60, 'x');
  foreign[0] = static_cast<char>(sealing::KeyKind::Keyring);
  EXPECT_EQ(protector.unprotect(foreign),
            fail("sealed with the Secret Service key, which is unavailable: no D-Bus session bus"));
  EXPECT_EQ(protector.unprotect("plain text"), fail("the value was not sealed by this program"));
}

// ---- inside a prepared session ----

bool in_session(std::string_view which) {
  // An unset variable means an ordinary run, in which the session tests skip.
  const char* mode = std::getenv("QUORVEL_TEST_SECRET_SERVICE");
  return mode && which == mode;
}

TEST_F(Keyring, SessionWithKeyringSealsWithTheSecretServiceKey) {
  if (!in_session("keyring")) GTEST_SKIP() << "runs inside keyring_session.sh keyring";
  std::string sealed;
  {
    KeyringProtector protector{paths, random};
    auto result = protector.protect("aaa.bbb.ccc");
    EXPECT_EQ(kind(result), sealing::KeyKind::Keyring);
    // After a failed seal this stores an empty string, so the test goes on to a failed comparison
    // instead of accessing a missing value.
    sealed = result.value_or("");
    // Values sealed with the key file earlier stay readable.
    FileKeyProtector file_key{paths, random};
    EXPECT_EQ(protector.unprotect(file_key.protect("older").value()), "older");
  }
  // A later run finds the same key in the keyring.
  KeyringProtector next_run{paths, random};
  EXPECT_EQ(next_run.unprotect(sealed), "aaa.bbb.ccc");
  EXPECT_THAT(warnings(), IsEmpty());
}

TEST_F(Keyring, SessionWithSilentServiceGivesUpAtTheTimeout) {
  if (!in_session("silent")) GTEST_SKIP() << "runs inside keyring_session.sh silent";
  // The short timeout keeps the test quick, and its value reappears in the expected warning.
  // Running out of time is treated like a missing service: the value is sealed with the key file.
  KeyringProtector protector{paths, random, std::chrono::milliseconds(300)};
  EXPECT_EQ(kind(protector.protect("aaa.bbb.ccc")), sealing::KeyKind::File);
  EXPECT_THAT(warnings(), ElementsAre(LogRecord{"WARN", "store",
                                                "Secret Service unavailable, protecting credentials with the local "
                                                "key file: the Secret Service did not answer within 300 ms"}));
}

}  // namespace
}  // namespace quorvel
