#include "platform/linux/protector.h"

#include <libsecret/secret.h>
#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "build_config.h"
#include "base/log.h"
#include "base/base64.h"

namespace quorvel::platform::linux_x11 {
namespace {

constexpr std::string_view target = "store";
constexpr const char* purpose_attribute = "purpose";
constexpr const char* purpose_value = "store-key";

const SecretSchema* schema() {
  static const std::string name = std::string(build::identifier) + ".StoreKey";
  static const SecretSchema s = [] {
    SecretSchema out{};
    out.name = name.c_str();
    out.flags = SECRET_SCHEMA_NONE;
    out.attributes[0] = {purpose_attribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
    return out;
  }();
  return &s;
}

// Without an address or a socket in the runtime folder, GLib would try to start a bus of its own
// (dbus-launch), which is not ours to do.
bool session_bus_configured() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || *runtime != '/') return false;
  struct stat st {};
  return stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Cancels the libsecret calls when the time is up; joined before the calls' results are used.
class Deadline {
 public:
  Deadline(GCancellable* cancellable, std::chrono::milliseconds timeout)
      : thread_([this, cancellable, timeout] {
          std::unique_lock lock(mutex_);
          if (!cv_.wait_for(lock, timeout, [this] { return done_; })) g_cancellable_cancel(cancellable);
        }) {}
  ~Deadline() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

std::string take_error(GError*& error, std::string_view fallback) {
  std::string text = error && error->message ? error->message : std::string(fallback);
  g_clear_error(&error);
  return text;
}

Result<sealing::Key> decode_key(const char* text) {
  auto bytes = from_base64(text);
  if (!bytes || bytes->size() != sealing::key_size) return fail("the stored key is damaged");
  sealing::Key key{};
  std::memcpy(key.data(), bytes->data(), key.size());
  sealing::wipe(bytes->data(), bytes->size());
  return key;
}

Result<sealing::Key> ask_keyring(Random& random, std::chrono::milliseconds timeout) {
  if (!session_bus_configured()) return fail("no D-Bus session bus");
  GCancellable* cancellable = g_cancellable_new();
  Result<sealing::Key> answer = fail("no answer");
  {
    Deadline deadline(cancellable, timeout);
    GError* error = nullptr;
    if (gchar* stored = secret_password_lookup_sync(schema(), cancellable, &error, purpose_attribute, purpose_value,
                                                    nullptr)) {
      answer = decode_key(stored);
      secret_password_free(stored);
    } else if (error) {
      answer = fail(take_error(error, "the Secret Service did not answer"));
    } else if (auto key = sealing::make_key(random); !key) {
      answer = fail(key.error());
    } else {
      auto text = to_base64(std::string_view(reinterpret_cast<const char*>(key->data()), key->size()));
      const std::string label = std::string(build::product_name) + " store key";
      if (secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), text.c_str(), cancellable,
                                     &error, purpose_attribute, purpose_value, nullptr))
        answer = *key;
      else
        answer = fail(take_error(error, "the Secret Service did not store the key"));
      sealing::wipe(text.data(), text.size());
    }
    if (!answer && g_cancellable_is_cancelled(cancellable))
      answer = fail("the Secret Service did not answer within " + std::to_string(timeout.count()) + " ms");
  }
  g_object_unref(cancellable);
  return answer;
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
