#include "platform/linux/display_choice.h"

#include <cstdlib>
#include <optional>

#include "base/text.h"

namespace quorvel::platform::linux_x11 {

namespace {

std::optional<DisplayKind> kind_named(std::string_view name, bool portals_too) {
  const std::string lower = ascii_lower(trim_white_space(name));
  if (lower == "x11") return DisplayKind::X11;
  if (lower == "wayland") return DisplayKind::Wayland;
  if (portals_too && lower == "portals") return DisplayKind::Portals;
  return std::nullopt;
}

// GNOME and KDE Plasma give programs the portals and keep the wlroots family's protocols to themselves.
std::optional<std::string> portal_desktop(const char* current_desktop) {
  if (!current_desktop) return std::nullopt;
  const std::string_view list(current_desktop);
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t end = std::min(list.find(':', at), list.size());
    const std::string name = ascii_lower(trim_white_space(list.substr(at, end - at)));
    if (name == "gnome") return "GNOME";
    if (name == "kde") return "KDE";
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

DisplayChoice choose_display(const char* forced, const char* gdk_backend, const char* wayland_display,
                             const char* current_desktop) {
  std::string ignored;
  if (forced && *forced) {
    if (auto kind = kind_named(forced, true))
      return {*kind, "QUORVEL_PLATFORM=" + std::string(display_name(*kind)), *kind != DisplayKind::Wayland};
    // Only the name goes into the record, cut short: the value is the user's and may be anything.
    ignored = "QUORVEL_PLATFORM is neither x11, wayland nor portals and is ignored; ";
  }
  std::string why;
  if (gdk_backend && *gdk_backend) {
    const std::string_view list(gdk_backend);
    if (auto kind = kind_named(list.substr(0, list.find(',')), false)) {
      if (*kind == DisplayKind::X11) return {*kind, ignored + "GDK_BACKEND names x11", true};
      why = ignored + "GDK_BACKEND names wayland";
    }
  }
  if (why.empty()) {
    if (!wayland_display || !*wayland_display) return {DisplayKind::X11, ignored + "no Wayland session", true};
    why = ignored + "WAYLAND_DISPLAY is set";
  }
  if (auto desktop = portal_desktop(current_desktop))
    return {DisplayKind::Portals, why + " and XDG_CURRENT_DESKTOP names " + *desktop, true};
  return {DisplayKind::Wayland, why, false};
}

DisplayChoice choose_wayland_way(DisplayChoice choice, const std::vector<linux_wayland::Advertised>& globals) {
  if (choice.kind != DisplayKind::Wayland || choice.way_decided) return choice;
  choice.way_decided = true;
  const bool data_control =
      linux_wayland::choose_data_control(globals).protocol != linux_wayland::DataControlChoice::Protocol::None;
  const bool keyboard = linux_wayland::version_to_bind(globals, "zwp_virtual_keyboard_manager_v1", 1) != 0;
  if (data_control || keyboard) return choice;
  choice.kind = DisplayKind::Portals;
  choice.reason += " and the compositor offers neither data control nor a virtual keyboard";
  return choice;
}

DisplayChoice choose_display_from_environment() {
  return choose_display(std::getenv("QUORVEL_PLATFORM"), std::getenv("GDK_BACKEND"), std::getenv("WAYLAND_DISPLAY"),
                        std::getenv("XDG_CURRENT_DESKTOP"));
}

std::string_view display_name(DisplayKind kind) {
  switch (kind) {
    case DisplayKind::Wayland:
      return "wayland";
    case DisplayKind::Portals:
      return "portals";
    case DisplayKind::X11:
      break;
  }
  return "x11";
}

}  // namespace quorvel::platform::linux_x11
