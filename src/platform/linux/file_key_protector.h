#pragma once
// Protects secrets with a random key kept in a file that only the current user may read, in the
// per-user local data folder. The fallback where no system keyring answers: it guards against the
// secret being read from a copied or shared settings folder, not against the user's own programs.
#include <filesystem>
#include <mutex>
#include <optional>

#include "platform/platform.h"
#include "base/sealing.h"

namespace quorvel {

class FileKeyProtector : public platform::Protector {
 public:
  FileKeyProtector(platform::Paths& paths, Random& random) : paths_(paths), random_(random) {}
  ~FileKeyProtector() override;

  // The key is read, or created, at the first use and kept for the life of the object. A key file
  // that is damaged, a symbolic link, another user's, or open to group or others (any mode bit
  // beyond 0700) is set aside as store.key.damaged with a warning, and a new key is made.
  Result<std::string> protect(const std::string& plain) override;
  Result<std::string> unprotect(const std::string& sealed) override;

  // Where the key is kept: <local data>/com.quorvel.desktop/store.key.
  Result<std::filesystem::path> key_file();

 private:
  Result<sealing::Key> key();

  platform::Paths& paths_;
  Random& random_;
  std::mutex mutex_;
  std::optional<sealing::Key> key_;
};

}  // namespace quorvel
