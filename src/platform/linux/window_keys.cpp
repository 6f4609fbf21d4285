#include "platform/linux/window_keys.h"

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/linux/terminals.h"

namespace quorvel::platform::linux_x11 {

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// WM_CLASS: the instance and the class name, each ended by a NUL; absent on windows inside a client.
std::optional<std::pair<std::string, std::string>> window_class(xcb_connection_t* c, xcb_window_t window) {
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(c, xcb_get_property(c, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr),
      &std::free);
  if (!reply || reply->format != 8) return std::nullopt;
  const int length = xcb_get_property_value_length(reply.get());
  if (length <= 0) return std::nullopt;
  const std::string value(static_cast<const char*>(xcb_get_property_value(reply.get())), static_cast<std::size_t>(length));
  const auto end = value.find('\0');
  if (end == std::string::npos) return std::pair{value, std::string()};
  std::string class_name = value.substr(end + 1);
  if (const auto nul = class_name.find('\0'); nul != std::string::npos) class_name.resize(nul);
  return std::pair{value.substr(0, end), class_name};
}

// _NET_WM_PID: the process the client says it is; 0 when it says nothing.
pid_t window_pid(XcbConnection::Use& x, xcb_window_t window) {
  const std::uint32_t atom = x.atom("_NET_WM_PID");
  if (!atom) return 0;
  Reply<xcb_get_property_reply_t> reply(
      xcb_get_property_reply(x.connection, xcb_get_property(x.connection, 0, window, atom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
      &std::free);
  if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) != 4) return 0;
  return static_cast<pid_t>(*static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get())));
}

xcb_window_t parent_of(xcb_connection_t* c, xcb_window_t window) {
  Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, window), nullptr), &std::free);
  if (!tree || tree->parent == tree->root) return XCB_NONE;
  return tree->parent;
}

}  // namespace

TextKeys X11WindowKeys::text_keys(NativeWindow window) {
  if (!window) return {};
  auto x = x_.use();
  if (!x) return {};
  // The focus may sit on a window inside the client (no window manager): the class is on its top level.
  auto current = static_cast<xcb_window_t>(window.id);
  for (int depth = 0; current != XCB_NONE && depth < 32; ++depth, current = parent_of(x.connection, current)) {
    if (auto names = window_class(x.connection, current)) {
      if (auto known = terminal_keys(names->first, names->second)) return *known;
      // A terminal the list does not know: Control+C would interrupt the program it runs.
      if (holds_terminal_master(window_pid(x, current))) return unlisted_terminal_keys(names->second.empty() ? names->first : names->second);
      return {};
    }
  }
  return {};
}

}  // namespace quorvel::platform::linux_x11
