#include "platform/linux/held_keys.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace quorvel::platform::linux_x11 {

namespace {
// Held modifiers only: Lock and Mod2 (Caps Lock, Num Lock) stay on without a finger on them.
constexpr std::uint16_t kHeldMask = XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_4;
}  // namespace

X11HeldKeys::~X11HeldKeys() {
  if (connection_) xcb_disconnect(connection_);
}

Result<bool> X11HeldKeys::any_held() {
  std::lock_guard lock(mutex_);
  if (connection_ && xcb_connection_has_error(connection_)) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
  }
  if (!connection_) {
    int screen_number = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
    if (xcb_connection_has_error(c)) {
      xcb_disconnect(c);
      return fail("cannot connect to the X display");
    }
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    root_ = it.data->root;
    connection_ = c;
  }
  // The pointer query carries the core keyboard's modifier state in one round trip.
  std::unique_ptr<xcb_query_pointer_reply_t, decltype(&std::free)> reply(
      xcb_query_pointer_reply(connection_, xcb_query_pointer(connection_, root_), nullptr), &std::free);
  if (!reply) return fail("the X server did not report the keyboard state");
  return (reply->mask & kHeldMask) != 0;
}

}  // namespace quorvel::platform::linux_x11
