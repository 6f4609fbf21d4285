#include "platform/linux/desktop.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace quorvel::platform::linux_x11 {

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

xcb_atom_t intern(xcb_connection_t* c, std::string_view name) {
  Reply<xcb_intern_atom_reply_t> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(name.size()), name.data()), nullptr),
      &std::free);
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// The first 32-bit window value of a property, 0 when absent.
xcb_window_t window_property(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_WINDOW, 0, 1), nullptr), &std::free);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return 0;
  return *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
}

}  // namespace

X11Desktop::~X11Desktop() {
  if (connection_) xcb_disconnect(connection_);
}

bool X11Desktop::connect() {
  if (connection_) return true;
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  root_ = it.data->root;
  net_active_window_ = intern(c, "_NET_ACTIVE_WINDOW");
  net_wm_check_ = intern(c, "_NET_SUPPORTING_WM_CHECK");
  connection_ = c;
  return true;
}

NativeWindow X11Desktop::foreground_window() {
  std::lock_guard lock(mutex_);
  if (!connect()) return {};
  if (const xcb_window_t active = window_property(connection_, root_, net_active_window_)) return {active};
  Reply<xcb_get_input_focus_reply_t> focus(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr),
                                           &std::free);
  // None and PointerRoot mean no window has the focus.
  if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus->focus == root_) return {};
  return {focus->focus};
}

bool X11Desktop::window_manager_running() {
  // A stale check window left by a dead manager no longer points at itself.
  const xcb_window_t check = window_property(connection_, root_, net_wm_check_);
  return check != 0 && window_property(connection_, check, net_wm_check_) == check;
}

void X11Desktop::activate(NativeWindow window) {
  std::lock_guard lock(mutex_);
  if (!window || !connect()) return;
  const auto target = static_cast<xcb_window_t>(window.id);
  if (window_manager_running()) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = target;
    event.type = net_active_window_;
    event.data.data32[0] = 2;  // source: a pager, which managers do not subject to focus-stealing rules
    event.data.data32[1] = XCB_CURRENT_TIME;
    std::free(xcb_request_check(
        connection_, xcb_send_event_checked(connection_, 0, root_,
                                            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                                            reinterpret_cast<const char*>(&event))));
  } else {
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    std::free(xcb_request_check(connection_,
                                xcb_configure_window_checked(connection_, target, XCB_CONFIG_WINDOW_STACK_MODE, &above)));
    std::free(xcb_request_check(
        connection_, xcb_set_input_focus_checked(connection_, XCB_INPUT_FOCUS_PARENT, target, XCB_CURRENT_TIME)));
  }
  xcb_flush(connection_);
}

}  // namespace quorvel::platform::linux_x11
