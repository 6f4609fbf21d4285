#pragma once
// Which display server the Linux backend talks to, decided once at start from the session.
#include <string>
#include <string_view>

namespace quorvel::platform::linux_x11 {

enum class DisplayKind { X11, Wayland };

struct DisplayChoice {
  DisplayKind kind = DisplayKind::X11;
  std::string reason;  // for the log record that names the choice
};

// From the environment's values, each null when unset: QUORVEL_PLATFORM ("x11" or "wayland") wins;
// then GDK_BACKEND when its first entry names one of the two (a GTK program started for XWayland
// stays on X11); then WAYLAND_DISPLAY, set in every Wayland session; else X11. A QUORVEL_PLATFORM of
// any other value is ignored, and the reason says so.
DisplayChoice choose_display(const char* forced, const char* gdk_backend, const char* wayland_display);

// From the process's own environment.
DisplayChoice choose_display_from_environment();

std::string_view display_name(DisplayKind kind);

}  // namespace quorvel::platform::linux_x11
