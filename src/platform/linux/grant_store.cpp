#include "platform/linux/grant_store.h"

#include "base/log.h"
#include "base/sealing.h"
#include "build_config.h"
#include "platform/linux/secret_service.h"

namespace quorvel::platform::linux_portal {
namespace {

constexpr std::string_view kTarget = "shortcut";

const linux_x11::secret_service::Item& grant_item() {
  static const linux_x11::secret_service::Item item{std::string(build::identifier) + ".RemoteDesktop", "restore-token"};
  return item;
}

void wipe(std::optional<std::string>& text) {
  if (text) sealing::wipe(text->data(), text->size());
  text.reset();
}

}  // namespace

KeyringGrantStore::~KeyringGrantStore() { wipe(token_); }

void KeyringGrantStore::keyring_failed(const std::string& why) {
  if (!keyring_) return;
  keyring_ = false;
  log::warn(kTarget,
            "Secret Service unavailable, the desktop's permission to type is asked again after a restart: " + why);
}

std::optional<std::string> KeyringGrantStore::load() {
  std::lock_guard lock(mutex_);
  if (!loaded_) {
    loaded_ = true;
    if (auto stored = linux_x11::secret_service::lookup(grant_item(), timeout_))
      token_ = std::move(*stored);
    else
      keyring_failed(stored.error());
  }
  return token_;
}

void KeyringGrantStore::save(const std::string& token) {
  std::lock_guard lock(mutex_);
  loaded_ = true;
  wipe(token_);
  token_ = token;
  if (!keyring_) return;
  const std::string label = std::string(build::product_name) + " permission to type";
  if (auto stored = linux_x11::secret_service::store(grant_item(), label, token, timeout_); !stored)
    keyring_failed(stored.error());
}

void KeyringGrantStore::forget() {
  std::lock_guard lock(mutex_);
  loaded_ = true;
  wipe(token_);
  if (!keyring_) return;
  if (auto cleared = linux_x11::secret_service::clear(grant_item(), timeout_); !cleared)
    keyring_failed(cleared.error());
}

}  // namespace quorvel::platform::linux_portal
