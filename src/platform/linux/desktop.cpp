#include "platform/linux/desktop.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace quorvel::platform::linux_x11 {

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The first 32-bit window value of a property, 0 when absent.
xcb_window_t window_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr), &std::free);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return 0;
  return *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
}

bool window_manager_running(XcbConnection::Use& x) {
  // A stale check window left by a dead manager no longer points at itself.
  const xcb_atom_t wm_check = x.atom("_NET_SUPPORTING_WM_CHECK");
  const xcb_window_t check = window_property(x.connection, x.root, wm_check);
  return check != 0 && window_property(x.connection, check, wm_check) == check;
}

}  // namespace

NativeWindow X11Desktop::foreground_window() {
  auto x = x_.use();
  if (!x) return {};
  if (const xcb_window_t active = window_property(x.connection, x.root, x.atom("_NET_ACTIVE_WINDOW"))) return {active};
  Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(x.connection, xcb_get_input_focus(x.connection), nullptr),
                                           &std::free);
  // None and PointerRoot mean no window has the focus.
  if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == x.root) return {};
  return {focus->focus};
}

void X11Desktop::activate(NativeWindow window) {
  if (!window) return;
  auto x = x_.use();
  if (!x) return;
  const auto target = static_cast<xcb_window_t>(window.id);
  if (window_manager_running(x)) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = target;
    event.type = x.atom("_NET_ACTIVE_WINDOW");
    event.data.data32[0] = 2;  // source: a pager, which managers do not subject to focus-stealing rules
    event.data.data32[1] = XCB_CURRENT_TIME;
    std::free(xcb_request_check(
        x.connection, xcb_send_event_checked(x.connection, 0, x.root,
                                             XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                             reinterpret_cast<const char*>(&event))));
  } else {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    std::free(xcb_request_check(x.connection,
                                xcb_configure_window_checked(x.connection, target, XCB_CONFIG_WINDOW_STACK_MODE, &above)));
    std::free(xcb_request_check(
        x.connection, xcb_set_input_focus_checked(x.connection, XCB_INPUT_FOCUS_PARENT, target, XCB_CURRENT_TIME)));
  }
  xcb_flush(x.connection);
}

}  // namespace quorvel::platform::linux_x11
