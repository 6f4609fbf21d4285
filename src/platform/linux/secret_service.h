#pragma once
// Secrets of ours in the user's keyring (the Secret Service), each known by its schema and a purpose.
// Every call gives up after its timeout: a keyring that nobody unlocks must not hold the caller.
#include <chrono>
#include <optional>
#include <string>

#include "base/result.h"

namespace quorvel::platform::linux_x11::secret_service {

struct Item {
  std::string schema;   // e.g. "com.quorvel.desktop.StoreKey"
  std::string purpose;  // the value of its "purpose" attribute
};

// The secret, none when the keyring holds none, or why the keyring did not answer.
Result<std::optional<std::string>> lookup(const Item& item, std::chrono::milliseconds timeout);
// Stores the secret in the default collection under the label, replacing the item's last one.
Result<> store(const Item& item, const std::string& label, const std::string& secret, std::chrono::milliseconds timeout);
Result<> clear(const Item& item, std::chrono::milliseconds timeout);

}  // namespace quorvel::platform::linux_x11::secret_service
