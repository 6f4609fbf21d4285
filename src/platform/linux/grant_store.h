#pragma once
// Where the desktop's grant to type for us is kept between runs: the remote-desktop portal's restore
// token. Whoever holds it can type into the user's desktop without asking, so it lives only in the
// user's keyring, never in a file of ours and never in the log.
#include <chrono>
#include <mutex>
#include <optional>
#include <string>

namespace quorvel::platform::linux_portal {

class GrantStore {
 public:
  virtual ~GrantStore() = default;
  // The token of the last grant, if one is kept. Any thread.
  virtual std::optional<std::string> load() = 0;
  // Keeps the token the portal gave with a grant, in place of the last one.
  virtual void save(const std::string& token) = 0;
  // Forgets it: a token is good for one use, and one the portal did not honour is worth nothing.
  virtual void forget() = 0;
};

// In the Secret Service. Where no keyring answers, the token is kept in memory for this run only (the
// user is asked again after a restart), and the log says so once.
class KeyringGrantStore : public GrantStore {
 public:
  explicit KeyringGrantStore(std::chrono::milliseconds timeout = std::chrono::seconds(3)) : timeout_(timeout) {}
  ~KeyringGrantStore() override;
  std::optional<std::string> load() override;
  void save(const std::string& token) override;
  void forget() override;

 private:
  void keyring_failed(const std::string& why);

  std::chrono::milliseconds timeout_;
  std::mutex mutex_;
  bool loaded_ = false;
  bool keyring_ = true;  // false once the keyring failed: memory only from then on
  std::optional<std::string> token_;
};

}  // namespace quorvel::platform::linux_portal
