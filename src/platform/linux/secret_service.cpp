#include "platform/linux/secret_service.h"

#include <libsecret/secret.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/linux/session_bus.h"

namespace quorvel::platform::linux_x11::secret_service {
namespace {

constexpr const char* kPurpose = "purpose";

SecretSchema schema_of(const Item& item) {
  SecretSchema s{};
  s.name = item.schema.c_str();
  s.flags = SECRET_SCHEMA_NONE;
  s.attributes[0] = {kPurpose, SECRET_SCHEMA_ATTRIBUTE_STRING};
  return s;
}

// Cancels the libsecret call when the time is up; joined before the call's result is used.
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

// Runs one libsecret call under the timeout; its error, or the timeout's, becomes the failure.
template <class T>
Result<T> under_deadline(std::chrono::milliseconds timeout,
                         const std::function<Result<T>(GCancellable*, GError**)>& call, const char* fallback) {
  if (!session_bus_configured()) return fail("no D-Bus session bus");
  GCancellable* cancellable = g_cancellable_new();
  GError* error = nullptr;
  Result<T> answer = fail(fallback);
  {
    Deadline deadline(cancellable, timeout);
    answer = call(cancellable, &error);
  }
  if (!answer) {
    if (g_cancellable_is_cancelled(cancellable))
      answer = fail("the Secret Service did not answer within " + std::to_string(timeout.count()) + " ms");
    else if (error && error->message)
      answer = fail(error->message);
    else if (answer.error().empty())
      answer = fail(fallback);
  }
  g_clear_error(&error);
  g_object_unref(cancellable);
  return answer;
}

}  // namespace

Result<std::optional<std::string>> lookup(const Item& item, std::chrono::milliseconds timeout) {
  const SecretSchema schema = schema_of(item);
  return under_deadline<std::optional<std::string>>(
      timeout,
      [&](GCancellable* cancellable, GError** error) -> Result<std::optional<std::string>> {
        gchar* stored =
            secret_password_lookup_sync(&schema, cancellable, error, kPurpose, item.purpose.c_str(), nullptr);
        if (*error) return fail("");
        if (!stored) return std::optional<std::string>();
        std::string secret(stored);
        secret_password_free(stored);  // wipes its copy
        return std::optional<std::string>(std::move(secret));
      },
      "the Secret Service did not answer");
}

Result<> store(const Item& item, const std::string& label, const std::string& secret,
               std::chrono::milliseconds timeout) {
  const SecretSchema schema = schema_of(item);
  return under_deadline<void>(
      timeout,
      [&](GCancellable* cancellable, GError** error) -> Result<> {
        if (secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), cancellable,
                                       error, kPurpose, item.purpose.c_str(), nullptr))
          return {};
        return fail("");
      },
      "the Secret Service did not store the secret");
}

Result<> clear(const Item& item, std::chrono::milliseconds timeout) {
  const SecretSchema schema = schema_of(item);
  return under_deadline<void>(
      timeout,
      [&](GCancellable* cancellable, GError** error) -> Result<> {
        // False with no error only says that there was nothing to remove.
        secret_password_clear_sync(&schema, cancellable, error, kPurpose, item.purpose.c_str(), nullptr);
        if (*error) return fail("");
        return {};
      },
      "the Secret Service did not remove the secret");
}

}  // namespace quorvel::platform::linux_x11::secret_service
