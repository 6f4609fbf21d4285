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
  const char* current_desktop;
  DisplayKind kind;
  std::string reason;
  bool way_decided;  // false: the compositor's protocols still decide
};

class DisplayChoiceTable : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayChoiceTable, ChoosesFromTheSession) {
  const auto& c = GetParam();
  const auto choice = linux_x11::choose_display(c.forced, c.gdk_backend, c.wayland_display, c.current_desktop);
  EXPECT_EQ(choice.kind, c.kind);
  EXPECT_EQ(choice.reason, c.reason);
  EXPECT_EQ(choice.way_decided, c.way_decided);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, DisplayChoiceTable,
    ::testing::Values(
        DisplayCase{"X11Session", nullptr, nullptr, nullptr, nullptr, DisplayKind::X11, "no Wayland session", true},
        DisplayCase{"WaylandSession", nullptr, nullptr, "wayland-0", nullptr, DisplayKind::Wayland, "WAYLAND_DISPLAY is set", false},
        DisplayCase{"EmptyWaylandDisplay", nullptr, nullptr, "", nullptr, DisplayKind::X11, "no Wayland session", true},
        // A program started for XWayland stays on X11.
        DisplayCase{"GdkBackendX11", nullptr, "x11", "wayland-0", "GNOME", DisplayKind::X11, "GDK_BACKEND names x11", true},
        DisplayCase{"GdkBackendListFirstWins", nullptr, "wayland,x11", "wayland-0", nullptr, DisplayKind::Wayland,
                    "GDK_BACKEND names wayland", false},
        DisplayCase{"GdkBackendOther", nullptr, "broadway", "wayland-0", nullptr, DisplayKind::Wayland, "WAYLAND_DISPLAY is set", false},
        DisplayCase{"ForcedX11", "x11", nullptr, "wayland-0", "KDE", DisplayKind::X11, "QUORVEL_PLATFORM=x11", true},
        DisplayCase{"ForcedWaylandOverGdk", "Wayland", "x11", nullptr, nullptr, DisplayKind::Wayland, "QUORVEL_PLATFORM=wayland", false},
        DisplayCase{"ForcedPortals", "portals", nullptr, "wayland-0", "sway", DisplayKind::Portals, "QUORVEL_PLATFORM=portals", true},
        DisplayCase{"ForcedNonsenseIsIgnored", "windows; rm -rf /", nullptr, "wayland-0", nullptr, DisplayKind::Wayland,
                    "QUORVEL_PLATFORM is neither x11, wayland nor portals and is ignored; WAYLAND_DISPLAY is set", false},
        // GNOME and KDE keep the wlroots protocols from programs: their desktops go through the portals.
        DisplayCase{"Gnome", nullptr, nullptr, "wayland-0", "GNOME", DisplayKind::Portals,
                    "WAYLAND_DISPLAY is set and XDG_CURRENT_DESKTOP names GNOME", true},
        DisplayCase{"UbuntuListsGnomeSecond", nullptr, nullptr, "wayland-0", "ubuntu:GNOME", DisplayKind::Portals,
                    "WAYLAND_DISPLAY is set and XDG_CURRENT_DESKTOP names GNOME", true},
        DisplayCase{"Kde", nullptr, "wayland", "wayland-0", "kde", DisplayKind::Portals,
                    "GDK_BACKEND names wayland and XDG_CURRENT_DESKTOP names KDE", true},
        DisplayCase{"GnomeLikeNameIsNotGnome", nullptr, nullptr, "wayland-0", "GNOMEish:Hyprland", DisplayKind::Wayland,
                    "WAYLAND_DISPLAY is set", false},
        DisplayCase{"X11GnomeSessionStaysX11", nullptr, nullptr, nullptr, "GNOME", DisplayKind::X11, "no Wayland session", true}),
    [](const auto& p) { return p.param.name; });

struct WayCase {
  std::string name;
  std::vector<linux_wayland::Advertised> globals;
  DisplayKind kind;
};

class WaylandWayTable : public ::testing::TestWithParam<WayCase> {};

TEST_P(WaylandWayTable, ThePortalsServeWhereTheCompositorKeepsTheKeyboardAndTheClipboard) {
  const auto& c = GetParam();
  const auto choice = linux_x11::choose_wayland_way({DisplayKind::Wayland, "WAYLAND_DISPLAY is set"}, c.globals);
  EXPECT_EQ(choice.kind, c.kind);
  EXPECT_TRUE(choice.way_decided);
  EXPECT_EQ(choice.reason, c.kind == DisplayKind::Portals
                               ? "WAYLAND_DISPLAY is set and the compositor offers neither data control nor a virtual keyboard"
                               : "WAYLAND_DISPLAY is set");
}

INSTANTIATE_TEST_SUITE_P(
    Compositors, WaylandWayTable,
    ::testing::Values(
        WayCase{"Sway", {{"wl_seat", 7}, {"zwlr_data_control_manager_v1", 2}, {"zwp_virtual_keyboard_manager_v1", 1}}, DisplayKind::Wayland},
        // One of the two still serves; what is missing is named at start.
        WayCase{"DataControlOnly", {{"ext_data_control_manager_v1", 1}}, DisplayKind::Wayland},
        WayCase{"KeyboardOnly", {{"zwp_virtual_keyboard_manager_v1", 1}}, DisplayKind::Wayland},
        WayCase{"Neither", {{"wl_seat", 9}, {"wl_data_device_manager", 3}, {"xdg_wm_base", 6}}, DisplayKind::Portals}),
    [](const auto& p) { return p.param.name; });

TEST(WaylandWay, ASettledChoiceIsKept) {
  const linux_x11::DisplayChoice forced{DisplayKind::Portals, "QUORVEL_PLATFORM=portals", true};
  EXPECT_EQ(linux_x11::choose_wayland_way(forced, {{"zwp_virtual_keyboard_manager_v1", 1}}).kind, DisplayKind::Portals);
}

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
