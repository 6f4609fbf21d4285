#include "platform/linux/protector.h"

#include <cstring>

#include "build_config.h"
#include "base/log.h"
#include "base/base64.h"
#include "platform/linux/secret_service.h"

namespace quorvel::platform::linux_x11 {
namespace {

constexpr std::string_view target = "store";

const secret_service::Item& store_key_item() {
  static const secret_service::Item item{std::string(build::identifier) + ".StoreKey", "store-key"};
  return item;
}

Result<sealing::Key> decode_key(const std::string& text) {
  auto bytes = from_base64(text);
  if (!bytes || bytes->size() != sealing::key_size) return fail("the stored key is damaged");
  sealing::Key key{};
  std::memcpy(key.data(), bytes->data(), key.size());
  sealing::wipe(bytes->data(), bytes->size());
  return key;
}

Result<sealing::Key> ask_keyring(Random& random, std::chrono::milliseconds timeout) {
  auto stored = secret_service::lookup(store_key_item(), timeout);
  if (!stored) return fail(stored.error());
  if (*stored) {
    auto key = decode_key(**stored);
    sealing::wipe((*stored)->data(), (*stored)->size());
    return key;
  }
  auto key = sealing::make_key(random);
  if (!key) return fail(key.error());
  auto text = to_base64(std::string_view(reinterpret_cast<const char*>(key->data()), key->size()));
  const std::string label = std::string(build::product_name) + " store key";
  auto stored_now = secret_service::store(store_key_item(), label, text, timeout);
  sealing::wipe(text.data(), text.size());
  if (!stored_now) return fail(stored_now.error());
  return *key;
}

}  // namespace

KeyringProtector::KeyringProtector(Paths& paths, Random& random, std::chrono::milliseconds timeout)
    : random_(random), timeout_(timeout), file_(paths, random) {}

KeyringProtector::~KeyringProtector() {
  if (keyring_key_ && *keyring_key_) sealing::wipe((*keyring_key_)->data(), (*keyring_key_)->size());
}

const Result<sealing::Key>& KeyringProtector::keyring_key() {
  if (!keyring_key_) {
    keyring_key_ = ask_keyring(random_, timeout_);
    if (!*keyring_key_)
      log::warn(target, "Secret Service unavailable, protecting credentials with the local key file: " +
                            keyring_key_->error());
  }
  return *keyring_key_;
}

Result<std::string> KeyringProtector::protect(const std::string& plain) {
  {
    std::lock_guard lock(mutex_);
    if (const auto& key = keyring_key(); key) return sealing::seal(sealing::KeyKind::Keyring, *key, plain, random_);
  }
  return file_.protect(plain);
}

Result<std::string> KeyringProtector::unprotect(const std::string& sealed) {
  switch (sealing::kind_of(sealed).value_or(sealing::KeyKind{0})) {
    case sealing::KeyKind::File:
      return file_.unprotect(sealed);
    case sealing::KeyKind::Keyring: {
      std::lock_guard lock(mutex_);
      const auto& key = keyring_key();
      if (!key) return fail("sealed with the Secret Service key, which is unavailable: " + key.error());
      return sealing::open(sealing::KeyKind::Keyring, *key, sealed);
    }
  }
  return fail("the value was not sealed by this program");
}

}  // namespace quorvel::platform::linux_x11
