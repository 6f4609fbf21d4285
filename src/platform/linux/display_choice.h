#pragma once
// Which display server the Linux backend talks to, and how, decided once at start from the session.
#include <string>
#include <string_view>
#include <vector>

#include "platform/linux/wayland_protocols.h"

namespace quorvel::platform::linux_x11 {

enum class DisplayKind {
  X11,
  Wayland,  // the wlroots family's protocols: data control, a virtual keyboard, the window list
  Portals,  // Wayland through the desktop portals (GNOME, KDE Plasma)
};

struct DisplayChoice {
  DisplayKind kind = DisplayKind::X11;
  std::string reason;  // for the log record that names the choice
  bool way_decided = false;  // Wayland's way is settled; otherwise the compositor's protocols decide it
};

// From the environment's values, each null when unset: QUORVEL_PLATFORM ("x11", "wayland" or
// "portals") wins; then GDK_BACKEND when its first entry names x11 or wayland (a GTK program started
// for XWayland stays on X11); then WAYLAND_DISPLAY, set in every Wayland session; else X11. A Wayland
// session whose XDG_CURRENT_DESKTOP names GNOME or KDE goes through the portals. A QUORVEL_PLATFORM of
// any other value is ignored, and the reason says so.
DisplayChoice choose_display(const char* forced, const char* gdk_backend, const char* wayland_display,
                             const char* current_desktop);

// A Wayland session not settled by the above: the portals where the compositor offers neither data
// control nor a virtual keyboard, the wlroots family's protocols otherwise.
DisplayChoice choose_wayland_way(DisplayChoice choice, const std::vector<linux_wayland::Advertised>& globals);

// From the process's own environment; choose_wayland_way() settles what it leaves open.
DisplayChoice choose_display_from_environment();

std::string_view display_name(DisplayKind kind);

}  // namespace quorvel::platform::linux_x11
