#include "platform/linux/held_keys.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace quorvel::platform::linux_x11 {

namespace {
// Held modifiers only: Lock and Mod2 (Caps Lock, Num Lock) stay on without a finger on them.
constexpr std::uint16_t kHeldMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
}  // namespace

Result<bool> X11HeldKeys::any_held() {
  auto x = x_.use();
  if (!x) return fail("cannot connect to the X display");
  // The pointer query carries the core keyboard's modifier state in one round trip.
  std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
      xcb_query_pointer_reply(x.connection, xcb_query_pointer(x.connection, x.root), nullptr), &std::free);
  if (!reply) return fail("the X server did not report the keyboard state");
  return (reply->mask & kHeldMask) != 0;
}

}  // namespace quorvel::platform::linux_x11
