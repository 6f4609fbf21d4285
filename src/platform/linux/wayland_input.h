#pragma once
// What Wayland keeps from a client: the keys the user holds elsewhere. (Nor does it give a global key
// grab: Ctrl+1 comes from the compositor's key binding of `quorvel --capture`, or from a portal that
// binds global shortcuts, portal_shortcut.h.)
#include "platform/platform.h"

namespace quorvel::platform::linux_wayland {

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
