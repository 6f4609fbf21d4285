// The Linux backend: GTK 3 for the loop and the window, WebKitGTK for the page, and for the shortcut
// and other clients' windows X11, the wlroots family's Wayland protocols or the desktop portals, chosen
// once at start from the session (display_choice.h). Everything else is shared.
#include <gtk/gtk.h>

#include <memory>
#include <string_view>

#include "base/log.h"
#include "build_config.h"
#include "platform/linux/clipboard.h"
#include "platform/linux/clipboard_changes.h"
#include "platform/linux/desktop.h"
#include "platform/linux/display_choice.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/held_keys.h"
#include "platform/linux/keys.h"
#include "platform/linux/popup_window.h"
#include "platform/linux/portal_connection.h"
#include "platform/linux/portal_desktop.h"
#include "platform/linux/portal_keymap.h"
#include "platform/linux/portal_remote_desktop.h"
#include "platform/linux/portal_shortcut.h"
#include "platform/linux/grant_store.h"
#include "platform/linux/protector.h"
#include "platform/linux/session_bus.h"
#include "platform/linux/shell.h"
#include "platform/linux/shortcut.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/system.h"
#include "platform/linux/wayland_clipboard.h"
#include "platform/linux/wayland_connection.h"
#include "platform/linux/wayland_desktop.h"
#include "platform/linux/wayland_input.h"
#include "platform/linux/wayland_keys.h"
#include "platform/linux/webview.h"
#include "platform/linux/window_keys.h"

namespace quorvel::platform {

namespace {

using linux_x11::DisplayKind;

constexpr std::string_view kTarget = "app";

// The X11 server's side: our own X connection for other clients' windows, XTest, a key grab, and the
// clipboard through GTK's display.
struct X11Parts {
  linux_x11::XcbConnection x;
  linux_x11::X11Desktop desktop{x};
  linux_x11::GtkSelectionText clipboard{linux_x11::GtkSelectionText::Which::Clipboard};
  linux_x11::GtkSelectionText primary{linux_x11::GtkSelectionText::Which::Primary};
  linux_x11::X11WindowKeys window_keys{x};
  linux_x11::XTestKeySender keys;
  linux_x11::X11Shortcut shortcut;
  linux_x11::GtkClipboardChanges clipboard_changes;
  linux_x11::X11HeldKeys held_keys{x};
};

// The Wayland compositor's side, over a connection of our own beside GTK's. The compositor's own key
// binding of `quorvel --capture` brings Ctrl+1, unless its desktop portal binds global shortcuts.
struct WaylandParts {
  explicit WaylandParts(EventLoop& loop) : control(wayland, loop), shortcut(portal, loop, activation) {}
  linux_wayland::WaylandConnection wayland;
  linux_wayland::DataControl control;
  linux_wayland::DataControlText clipboard{control, linux_wayland::DataControl::Which::Clipboard};
  linux_wayland::DataControlText primary{control, linux_wayland::DataControl::Which::Primary};
  linux_wayland::ToplevelDesktop desktop{wayland};
  linux_wayland::VirtualKeySender keys{wayland};
  linux_portal::PortalConnection portal{system_random()};
  linux_x11::ActivationTokens activation;
  linux_portal::PortalShortcut shortcut;
  linux_wayland::UnseenHeldKeys held_keys;
};

// GNOME and KDE Plasma on Wayland: what their compositors keep from programs, the desktop portals give.
struct PortalParts {
  explicit PortalParts(EventLoop& loop)
      : remote(portal, grants, loop),
        keys(remote, [&loop](char32_t ch) { return loop.call([ch] { return linux_portal::keymap_evdev_code(ch); }); }),
        shortcut(portal, loop, activation) {}
  linux_portal::PortalConnection portal{system_random()};
  linux_portal::KeyringGrantStore grants;
  linux_portal::RemoteDesktop remote;
  linux_portal::PortalKeySender keys;
  linux_x11::GtkSelectionText focused_clipboard{linux_x11::GtkSelectionText::Which::Clipboard};
  linux_portal::PortalClipboard clipboard{remote, focused_clipboard};
  linux_x11::GtkSelectionText primary{linux_x11::GtkSelectionText::Which::Primary};
  linux_portal::UnseenDesktop desktop;
  linux_x11::ActivationTokens activation;
  linux_portal::PortalShortcut shortcut;
  linux_wayland::UnseenHeldKeys held_keys;
};

// What the core gets of whichever kind was built.
struct Facilities {
  Desktop* desktop;
  Clipboard* clipboard;
  Clipboard* primary;
  WindowKeys* window_keys;
  KeySender* keys;
  GlobalShortcut* shortcut;
  ClipboardChanges* clipboard_changes;
  HeldKeys* held_keys;
};

// The display-specific facilities of the session's kind, made once: only one kind is ever built.
class Display {
 public:
  Display(linux_x11::DisplayChoice choice, EventLoop& loop) : choice_(std::move(choice)) {
    switch (choice_.kind) {
      case DisplayKind::X11: {
        x11_ = std::make_unique<X11Parts>();
        X11Parts& p = *x11_;
        facilities_ = {&p.desktop, &p.clipboard, &p.primary, &p.window_keys, &p.keys, &p.shortcut, &p.clipboard_changes, &p.held_keys};
        break;
      }
      case DisplayKind::Wayland: {
        wayland_ = std::make_unique<WaylandParts>(loop);
        WaylandParts& p = *wayland_;
        facilities_ = {&p.desktop, &p.clipboard, &p.primary, &p.desktop, &p.keys, &p.shortcut, &p.control, &p.held_keys};
        break;
      }
      case DisplayKind::Portals: {
        portals_ = std::make_unique<PortalParts>(loop);
        PortalParts& p = *portals_;
        facilities_ = {&p.desktop, &p.clipboard, &p.primary, &p.desktop, &p.keys, &p.shortcut, &p.remote, &p.held_keys};
        break;
      }
    }
  }
  const linux_x11::DisplayChoice& choice() const { return choice_; }
  X11Parts* x11() { return x11_.get(); }
  WaylandParts* wayland() { return wayland_.get(); }
  PortalParts* portals() { return portals_.get(); }
  const Facilities& facilities() const { return facilities_; }

 private:
  linux_x11::DisplayChoice choice_;
  std::unique_ptr<X11Parts> x11_;
  std::unique_ptr<WaylandParts> wayland_;
  std::unique_ptr<PortalParts> portals_;
  Facilities facilities_{};
};

// The session's display; a Wayland session that names no desktop is settled by what its compositor offers.
linux_x11::DisplayChoice session_display() {
  auto choice = linux_x11::choose_display_from_environment();
  if (choice.way_decided) return choice;
  // A compositor that cannot be reached now is left to the connection, which says why.
  if (auto globals = linux_wayland::list_globals()) return linux_x11::choose_wayland_way(std::move(choice), *globals);
  return choice;
}

class GtkWindowSystem : public WindowSystem {
 public:
  explicit GtkWindowSystem(Display& display) : display_(display) {}
  Result<> connect() override;
  std::string app_origin() const override { return linux_x11::kAppOrigin; }
  Result<std::unique_ptr<PopupWindow>> create_popup(const WindowAttributes& attributes) override {
    // A layer-shell overlay on Wayland (KDE has one; GNOME has none, and the popup is an ordinary window).
    linux_x11::ActivationTokens* tokens = display_.portals()   ? &display_.portals()->activation
                                          : display_.wayland() ? &display_.wayland()->activation
                                                               : nullptr;
    return linux_x11::create_popup_window(attributes,
                                          display_.x11() ? linux_x11::PopupSurface::Toplevel : linux_x11::PopupSurface::Overlay,
                                          tokens);
  }
  void create_web_view(PopupWindow& window, std::function<void(Result<std::unique_ptr<WebView>>)> done) override;

 private:
  Result<> connect_wayland(WaylandParts& parts);
  Result<> connect_portals(PortalParts& parts);
  Display& display_;
};

struct LinuxBackend {
  linux_x11::GtkLoop loop;
  Display display{session_display(), loop};
  linux_x11::DesktopShell shell;
  linux_x11::XdgPaths paths;
  linux_x11::SocketSingleInstance single_instance{std::string(build::identifier)};
  Random& random = system_random();
  linux_x11::KeyringProtector protector{paths, random};
  linux_x11::LocalClock clock;
  linux_x11::ThreadSleeper sleeper;
  GtkWindowSystem windows{display};
  linux_x11::LinuxUpdates updates;
};

void GtkWindowSystem::create_web_view(PopupWindow& window,
                                      std::function<void(Result<std::unique_ptr<WebView>>)> done) {
  struct Request {
    GtkContainer* parent;
    std::function<void(Result<std::unique_ptr<WebView>>)> done;
  };
  // After the current loop iteration, which finishes start-up, so that Ctrl+1 does not wait for WebKit.
  g_idle_add(
      [](gpointer data) -> gboolean {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        auto create = linux_x11::load_webview_module();
        if (!create) request->done(fail(create.error()));
        else request->done(std::unique_ptr<WebView>((*create)(request->parent)));
        return G_SOURCE_REMOVE;
      },
      new Request{linux_x11::popup_container(window), std::move(done)});
}

Result<> GtkWindowSystem::connect() {
  const auto& choice = display_.choice();
  log::info(kTarget, "Display backend: " + std::string(linux_x11::display_name(choice.kind)) + " | reason=" + choice.reason);
  // The page is small and never uses the GPU: the shared-memory renderer costs the host less memory
  // than the DMA-buffer one. Set before any thread exists, and only when the user has not chosen.
  g_setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", FALSE);
  // With that renderer the page needs no GPU device either. Naming one that is none keeps WebKit from
  // starting a GL driver in this process just to look the device up: with the software driver that
  // is about 20 MB of the host's memory for nothing.
  if (std::string_view(g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER")) == "1")
    g_setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "/dev/null", FALSE);
  // WebKit's memory monitors read /proc for as long as the program runs: the system's memory and
  // cgroup files in this process every five seconds, and the web process's whole memory map every 30.
  // A program hidden most of the day would wake for them all day; the one page it shows is ours and
  // small, so there is nothing to watch for.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
  g_set_prgname("quorvel");
  g_set_application_name(std::string(build::product_name).c_str());
  if (WaylandParts* wayland = display_.wayland()) return connect_wayland(*wayland);
  if (PortalParts* portals = display_.portals()) return connect_portals(*portals);
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the X display");
  display_.x11()->clipboard_changes.watch();
  return {};
}

Result<> GtkWindowSystem::connect_wayland(WaylandParts& parts) {
  gdk_set_allowed_backends("wayland");
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the Wayland display");
  if (auto connected = parts.wayland.connect(); !connected) return connected;
  // What the compositor lacks takes one feature away each, and says which.
  if (auto missing = parts.control.start())
    log::warn(kTarget, "No clipboard access without the focus: " + *missing);
  if (!parts.desktop.start())
    log::warn(kTarget, "The compositor lists no windows (zwlr_foreign_toplevel_manager_v1): a paste cannot confirm its "
                       "window and leaves the text on the clipboard");
  // Most of this family has no portal that binds shortcuts; the shortcut then says so at registration.
  if (linux_x11::session_bus_configured())
    if (auto connected = parts.portal.connect(linux_portal::kDesktopEntryId); !connected)
      log::debug(kTarget, "No desktop portal: " + connected.error());
  return {};
}

Result<> GtkWindowSystem::connect_portals(PortalParts& parts) {
  gdk_set_allowed_backends("wayland");
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the Wayland display");
  // Without the portals the popup still comes on a second launch; Ctrl+1 alone does nothing.
  if (auto connected = parts.portal.connect(linux_portal::kDesktopEntryId); !connected)
    log::warn(kTarget, "No desktop portal: Ctrl+1 can neither copy nor read the selection: " + connected.error());
  return {};
}

}  // namespace

Platform& native_platform() {
  static LinuxBackend backend;
  static const Facilities& display = backend.display.facilities();
  static Platform platform{
      .loop = backend.loop,
      .windows = backend.windows,
      .desktop = *display.desktop,
      .clipboard = *display.clipboard,
      .primary = *display.primary,
      .window_keys = *display.window_keys,
      .keys = *display.keys,
      .shell = backend.shell,
      .shortcut = *display.shortcut,
      .paths = backend.paths,
      .single_instance = backend.single_instance,
      .protector = backend.protector,
      .random = backend.random,
      .clock = backend.clock,
      .sleeper = backend.sleeper,
      .clipboard_changes = *display.clipboard_changes,
      .held_keys = *display.held_keys,
      .updates = backend.updates,
  };
  return platform;
}

// X11 and Wayland programs take their arguments as the bytes given, which are UTF-8 in any usable locale.
std::vector<std::string> native_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace quorvel::platform
