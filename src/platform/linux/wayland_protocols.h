#pragma once
// Which of the compositor's protocols we use, decided over the list it advertised, so that the rule
// can be tested without a compositor.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvel::platform::linux_wayland {

struct Advertised {
  std::string interface;
  std::uint32_t version = 0;
};

// The data-control protocols let a client without the keyboard focus see, read and set the seat's
// selections. The standard one is preferred; wlroots' older one has the same messages, and PRIMARY
// only from its version 2.
struct DataControlChoice {
  enum class Protocol { None, Ext, Wlr };
  Protocol protocol = Protocol::None;
  std::uint32_t version = 0;  // to bind, at most what our code speaks
  bool primary = false;
};

DataControlChoice choose_data_control(const std::vector<Advertised>& globals);

// The version to bind of an interface, at most ours; 0 when it is not advertised.
std::uint32_t version_to_bind(const std::vector<Advertised>& globals, const std::string& interface, std::uint32_t ours);

// The text types of a selection, best first: what GTK, Qt and X clients through XWayland offer. We
// offer them all.
inline constexpr std::array<const char*, 5> kTextMimes = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain",
                                                          "TEXT", "STRING"};

// The text among the MIME types offered, by that preference (in any case); empty when none is text.
std::optional<std::string> text_mime(const std::vector<std::string>& offered);

}  // namespace quorvel::platform::linux_wayland
