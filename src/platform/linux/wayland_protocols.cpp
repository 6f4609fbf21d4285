#include "platform/linux/wayland_protocols.h"

#include <algorithm>

#include "base/text.h"

namespace quorvel::platform::linux_wayland {

namespace {
constexpr std::uint32_t kWlrDataControlOurs = 2;
constexpr std::uint32_t kWlrPrimaryFrom = 2;
}  // namespace

std::uint32_t version_to_bind(const std::vector<Advertised>& globals, const std::string& interface, std::uint32_t ours) {
  std::uint32_t offered = 0;
  for (const auto& global : globals)
    if (global.interface == interface) offered = std::max(offered, global.version);
  return std::min(offered, ours);
}

DataControlChoice choose_data_control(const std::vector<Advertised>& globals) {
  if (const auto ext = version_to_bind(globals, "ext_data_control_manager_v1", 1))
    return {DataControlChoice::Protocol::Ext, ext, true};
  if (const auto wlr = version_to_bind(globals, "zwlr_data_control_manager_v1", kWlrDataControlOurs))
    return {DataControlChoice::Protocol::Wlr, wlr, wlr >= kWlrPrimaryFrom};
  return {};
}

std::optional<std::string> text_mime(const std::vector<std::string>& offered) {
  for (const char* wanted : kTextMimes)
    for (const auto& mime : offered)
      if (ascii_lower(mime) == ascii_lower(wanted)) return mime;
  return std::nullopt;
}

}  // namespace quorvel::platform::linux_wayland
