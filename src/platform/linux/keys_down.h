#pragma once
// The keys a session of synthetic keys holds down, so that its end lets go of each one.
#include <cstdint>
#include <functional>
#include <set>

#include "base/result.h"
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

class KeysDown {
 public:
  using Send = std::function<Result<>(std::uint32_t key, bool pressed)>;
  explicit KeysDown(Send send) : send_(std::move(send)) {}

  // Down from now on even where the press fails: it may have reached the desktop all the same.
  Result<> press(std::uint32_t key) {
    down_.insert(key);
    return send_(key, true);
  }
  Result<> release(std::uint32_t key) {
    auto sent = send_(key, false);
    if (sent) down_.erase(key);
    return sent;
  }
  Result<> click(std::uint32_t key) {
    if (auto pressed = send_(key, true); !pressed) return pressed;
    return send_(key, false);
  }
  // A release that failed earlier is tried once more: no key may stay down for the user.
  void release_all() {
    for (std::uint32_t key : down_) (void)send_(key, false);
    down_.clear();
  }

 private:
  Send send_;
  std::set<std::uint32_t> down_;
};

// A key session whose keys go by code: Control, Shift and Insert at fixed codes, characters at the
// codes the backend finds for them. Its end lets go of whatever is still down.
class KeyCodeSession : public KeySession {
 public:
  struct Codes {
    std::uint32_t control, shift, insert;
  };
  KeyCodeSession(Codes codes, KeysDown::Send send) : codes_(codes), keys_(std::move(send)) {}

  Result<> press_control() override { return keys_.press(codes_.control); }
  Result<> release_control() override { return keys_.release(codes_.control); }
  Result<> press_shift() override { return keys_.press(codes_.shift); }
  Result<> release_shift() override { return keys_.release(codes_.shift); }
  Result<> click_insert() override { return keys_.click(codes_.insert); }

 protected:
  Codes codes_;
  KeysDown keys_;
};

}  // namespace quorvel::platform::linux_x11
