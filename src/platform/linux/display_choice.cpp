#include "platform/linux/display_choice.h"

#include <cstdlib>
#include <optional>

#include "base/text.h"

namespace quorvel::platform::linux_x11 {

namespace {

std::optional<DisplayKind> kind_named(std::string_view name) {
  const std::string lower = ascii_lower(trim_white_space(name));
  if (lower == "x11") return DisplayKind::X11;
  if (lower == "wayland") return DisplayKind::Wayland;
  return std::nullopt;
}

}  // namespace

DisplayChoice choose_display(const char* forced, const char* gdk_backend, const char* wayland_display) {
  std::string ignored;
  if (forced && *forced) {
    if (auto kind = kind_named(forced)) return {*kind, "QUORVEL_PLATFORM=" + std::string(display_name(*kind))};
    // Only the name goes into the record, cut short: the value is the user's and may be anything.
    ignored = "QUORVEL_PLATFORM is neither x11 nor wayland and is ignored; ";
  }
  if (gdk_backend && *gdk_backend) {
    const std::string_view list(gdk_backend);
    if (auto kind = kind_named(list.substr(0, list.find(',')))) return {*kind, ignored + "GDK_BACKEND names " + std::string(display_name(*kind))};
  }
  if (wayland_display && *wayland_display) return {DisplayKind::Wayland, ignored + "WAYLAND_DISPLAY is set"};
  return {DisplayKind::X11, ignored + "no Wayland session"};
}

DisplayChoice choose_display_from_environment() {
  return choose_display(std::getenv("QUORVEL_PLATFORM"), std::getenv("GDK_BACKEND"), std::getenv("WAYLAND_DISPLAY"));
}

std::string_view display_name(DisplayKind kind) { return kind == DisplayKind::Wayland ? "wayland" : "x11"; }

}  // namespace quorvel::platform::linux_x11
