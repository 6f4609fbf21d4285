#pragma once
// Synthetic keys through the virtual-keyboard protocol: one virtual keyboard for the life of the
// process, with our own keymap (virtual_keymap.h), made on the first use.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/linux/wayland_connection.h"
#include "platform/platform.h"

struct zwp_virtual_keyboard_v1;

namespace quorvel::platform::linux_wayland {

class VirtualKeySender : public KeySender {
 public:
  explicit VirtualKeySender(WaylandConnection& wayland) : wayland_(wayland) {}
  ~VirtualKeySender() override;
  // One session at a time: the keyboard's held keys and modifiers are the session's. A second open()
  // waits until the first session has closed.
  Result<std::unique_ptr<KeySession>> open() override;

  // On the connection's thread, for the session.
  Result<> key(std::uint32_t keycode, bool pressed);

 private:
  Result<> make_keyboard();

  WaylandConnection& wayland_;
  std::mutex sessions_;
  // On the connection's thread.
  zwp_virtual_keyboard_v1* keyboard_ = nullptr;
  std::optional<std::string> failed_;  // why the keyboard could not be made, for every later session
  std::uint32_t control_mask_ = 0, shift_mask_ = 0, depressed_ = 0;
};

}  // namespace quorvel::platform::linux_wayland
