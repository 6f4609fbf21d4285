// The Linux/X11 backend: GTK 3 for the loop and the window, WebKitGTK for the page, X11 for the
// shortcut and for other clients' windows.
#include <gtk/gtk.h>

#include <string_view>

#include "build_config.h"
#include "platform/linux/clipboard.h"
#include "platform/linux/clipboard_changes.h"
#include "platform/linux/desktop.h"
#include "platform/linux/event_loop.h"
#include "platform/linux/held_keys.h"
#include "platform/linux/popup_window.h"
#include "platform/linux/keys.h"
#include "platform/linux/protector.h"
#include "platform/linux/shell.h"
#include "platform/linux/shortcut.h"
#include "platform/linux/single_instance.h"
#include "platform/linux/system.h"
#include "platform/linux/webview.h"
#include "platform/linux/window_keys.h"

namespace quorvel::platform {

namespace {

class GtkWindowSystem : public WindowSystem {
 public:
  explicit GtkWindowSystem(linux_x11::GtkClipboardChanges& clipboard_changes) : clipboard_changes_(clipboard_changes) {}
  Result<> connect() override;
  std::string app_origin() const override { return linux_x11::kAppOrigin; }
  Result<std::unique_ptr<PopupWindow>> create_popup(const WindowAttributes& attributes) override {
    return linux_x11::create_popup_window(attributes);
  }
  void create_web_view(PopupWindow& window, std::function<void(Result<std::unique_ptr<WebView>>)> done) override;

 private:
  linux_x11::GtkClipboardChanges& clipboard_changes_;
};

struct LinuxBackend {
  linux_x11::GtkLoop loop;
  linux_x11::XcbConnection x;  // for the desktop, window-class and held-key questions
  linux_x11::X11Desktop desktop{x};
  linux_x11::GtkSelectionText clipboard{linux_x11::GtkSelectionText::Which::Clipboard};
  linux_x11::GtkSelectionText primary{linux_x11::GtkSelectionText::Which::Primary};
  linux_x11::X11WindowKeys window_keys{x};
  linux_x11::XTestKeySender keys;
  linux_x11::DesktopShell shell;
  linux_x11::X11Shortcut shortcut;
  linux_x11::XdgPaths paths;
  linux_x11::SocketSingleInstance single_instance{std::string(build::identifier)};
  Random& random = system_random();
  linux_x11::KeyringProtector protector{paths, random};
  linux_x11::LocalClock clock;
  linux_x11::ThreadSleeper sleeper;
  linux_x11::GtkClipboardChanges clipboard_changes;
  linux_x11::X11HeldKeys held_keys{x};
  GtkWindowSystem windows{clipboard_changes};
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
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the X display");
  clipboard_changes_.watch();
  return {};
}

}  // namespace

Platform& native_platform() {
  static LinuxBackend backend;
  static Platform platform{
      .loop = backend.loop,
      .windows = backend.windows,
      .desktop = backend.desktop,
      .clipboard = backend.clipboard,
      .primary = backend.primary,
      .window_keys = backend.window_keys,
      .keys = backend.keys,
      .shell = backend.shell,
      .shortcut = backend.shortcut,
      .paths = backend.paths,
      .single_instance = backend.single_instance,
      .protector = backend.protector,
      .random = backend.random,
      .clock = backend.clock,
      .sleeper = backend.sleeper,
      .clipboard_changes = backend.clipboard_changes,
      .held_keys = backend.held_keys,
      .updates = backend.updates,
  };
  return platform;
}

// X11 programs take their arguments as the bytes given, which are UTF-8 in any usable locale.
std::vector<std::string> native_arguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace quorvel::platform
