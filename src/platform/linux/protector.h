#pragma once
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/linux/file_key_protector.h"
#include "base/sealing.h"

namespace quorvel::platform::linux_x11 {

// Seals with a random key kept as a secret in the Secret Service (the user's keyring), created at the
// first use. Where no Secret Service answers within the timeout (no D-Bus session, no keyring
// running, a locked keyring nobody unlocks), it seals with the local key file instead and says so
// once in the log. Each sealed value names its key, so values sealed either way stay readable while
// their key is there.
class KeyringProtector : public Protector {
 public:
  KeyringProtector(Paths& paths, Random& random, std::chrono::milliseconds timeout = std::chrono::seconds(3));
  ~KeyringProtector() override;

  Result<std::string> protect(const std::string& plain) override;
  Result<std::string> unprotect(const std::string& sealed) override;

 private:
  // Asked once per process; the answer, key or reason, is kept.
  const Result<sealing::Key>& keyring_key();

  Random& random_;
  std::chrono::milliseconds timeout_;
  std::mutex mutex_;
  std::optional<Result<sealing::Key>> keyring_key_;
  FileKeyProtector file_;
};

}  // namespace quorvel::platform::linux_x11
