#pragma once
// What Wayland keeps from a client: a global key grab, and the keys the user holds elsewhere.
#include "platform/platform.h"

namespace quorvel::platform::linux_wayland {

// The compositors of the wlroots family have no protocol for a global shortcut: their own key binding
// runs `quorvel --capture`, which reaches the running instance as a second launch. (The desktops that
// bind shortcuts through a portal are served by portal_shortcut.h.)
class CompositorShortcut : public GlobalShortcut {
 public:
  Result<> register_ctrl_digit1(std::function<void()>) override {
    return fail("Wayland gives no program a global key grab");
  }
  bool bound_by_desktop() override { return true; }
};

// No client sees another's keys. Nor need it here: the virtual keyboard's chord carries its own
// modifiers, which the compositor hands the application in place of the user's while the chord lasts,
// so keys the user still holds neither join the chord nor are released under their finger. Through the
// portals, whose keyboard may share the user's modifiers, the shortcut's use is reported once the
// desktop says its keys are up (portal_shortcut.h).
class UnseenHeldKeys : public HeldKeys {
 public:
  Result<bool> any_held() override {
    return fail("Wayland shows no program the keys held for another");
  }
};

}  // namespace quorvel::platform::linux_wayland
