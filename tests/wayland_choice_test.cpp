// The choices the Linux backend makes before it speaks to any display: X11 or Wayland from the
// session, and which of the compositor's protocols and selection types it takes.
#include <gtest/gtest.h>

#include "platform/linux/display_choice.h"
#include "platform/linux/wayland_protocols.h"

namespace quorvel::platform {
namespace {

using linux_x11::DisplayKind;

struct DisplayCase {
  std::string name;
  const char* forced;
  const char* gdk_backend;
  const char* wayland_display;
  DisplayKind kind;
  std::string reason;
};

class DisplayChoiceTable : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayChoiceTable, ChoosesFromTheSession) {
  const auto& c = GetParam();
  const auto choice = linux_x11::choose_display(c.forced, c.gdk_backend, c.wayland_display);
  EXPECT_EQ(choice.kind, c.kind);
  EXPECT_EQ(choice.reason, c.reason);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, DisplayChoiceTable,
    ::testing::Values(
        DisplayCase{"X11Session", nullptr, nullptr, nullptr, DisplayKind::X11, "no Wayland session"},
        DisplayCase{"WaylandSession", nullptr, nullptr, "wayland-0", DisplayKind::Wayland, "WAYLAND_DISPLAY is set"},
        DisplayCase{"EmptyWaylandDisplay", nullptr, nullptr, "", DisplayKind::X11, "no Wayland session"},
        // A program started for XWayland stays on X11.
        DisplayCase{"GdkBackendX11", nullptr, "x11", "wayland-0", DisplayKind::X11, "GDK_BACKEND names x11"},
        DisplayCase{"GdkBackendListFirstWins", nullptr, "wayland,x11", "wayland-0", DisplayKind::Wayland,
                    "GDK_BACKEND names wayland"},
        DisplayCase{"GdkBackendOther", nullptr, "broadway", "wayland-0", DisplayKind::Wayland, "WAYLAND_DISPLAY is set"},
        DisplayCase{"ForcedX11", "x11", nullptr, "wayland-0", DisplayKind::X11, "QUORVEL_PLATFORM=x11"},
        DisplayCase{"ForcedWaylandOverGdk", "Wayland", "x11", nullptr, DisplayKind::Wayland, "QUORVEL_PLATFORM=wayland"},
        DisplayCase{"ForcedNonsenseIsIgnored", "windows; rm -rf /", nullptr, "wayland-0", DisplayKind::Wayland,
                    "QUORVEL_PLATFORM is neither x11 nor wayland and is ignored; WAYLAND_DISPLAY is set"}),
    [](const auto& p) { return p.param.name; });

using linux_wayland::Advertised;
using Protocol = linux_wayland::DataControlChoice::Protocol;

struct ProtocolCase {
  std::string name;
  std::vector<Advertised> globals;
  Protocol protocol;
  std::uint32_t version;
  bool primary;
};

class DataControlTable : public ::testing::TestWithParam<ProtocolCase> {};

TEST_P(DataControlTable, PrefersTheStandardProtocol) {
  const auto& c = GetParam();
  const auto choice = linux_wayland::choose_data_control(c.globals);
  EXPECT_EQ(choice.protocol, c.protocol);
  EXPECT_EQ(choice.version, c.version);
  EXPECT_EQ(choice.primary, c.primary);
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, DataControlTable,
    ::testing::Values(
        ProtocolCase{"None", {{"wl_seat", 7}, {"wl_data_device_manager", 3}}, Protocol::None, 0, false},
        // Debian's sway 1.7.
        ProtocolCase{"WlrVersion2", {{"wl_seat", 7}, {"zwlr_data_control_manager_v1", 2}}, Protocol::Wlr, 2, true},
        ProtocolCase{"WlrVersion1HasNoPrimary", {{"zwlr_data_control_manager_v1", 1}}, Protocol::Wlr, 1, false},
        ProtocolCase{"WlrNewerIsBoundAtOurs", {{"zwlr_data_control_manager_v1", 9}}, Protocol::Wlr, 2, true},
        ProtocolCase{"BothTakeTheStandardOne",
                     {{"zwlr_data_control_manager_v1", 2}, {"ext_data_control_manager_v1", 1}}, Protocol::Ext, 1, true}),
    [](const auto& p) { return p.param.name; });

TEST(TextMime, TakesTheBestTextTypeOffered) {
  using linux_wayland::text_mime;
  EXPECT_EQ(text_mime({"text/html", "STRING", "text/plain", "text/plain;charset=utf-8"}), "text/plain;charset=utf-8");
  EXPECT_EQ(text_mime({"image/png", "TEXT/PLAIN;CHARSET=UTF-8"}), "TEXT/PLAIN;CHARSET=UTF-8");
  EXPECT_EQ(text_mime({"STRING", "UTF8_STRING"}), "UTF8_STRING");
  EXPECT_EQ(text_mime({"image/png", "text/uri-list"}), std::nullopt);
  EXPECT_EQ(text_mime({}), std::nullopt);
}

}  // namespace
}  // namespace quorvel::platform
