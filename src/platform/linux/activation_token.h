#pragma once
// The desktop's permission for the popup to take the focus (an xdg-activation token), handed over with
// the shortcut's use where the desktop gives one: on Wayland a window that comes up without it may be
// shown without the keyboard. Thread-safe.
#include <mutex>
#include <optional>
#include <string>

namespace quorvel::platform::linux_x11 {

class ActivationTokens {
 public:
  // Keeps the token of the latest use; an older one is of no use any more.
  void offer(std::string token) {
    std::lock_guard lock(mutex_);
    token_ = std::move(token);
  }
  // The token, once: the desktop honours each one a single time.
  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    auto token = std::move(token_);
    token_.reset();
    return token;
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> token_;
};

}  // namespace quorvel::platform::linux_x11
