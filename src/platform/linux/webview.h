#pragma once
// The web view inside the popup. It lives in a module of its own, loaded once the popup exists and
// Ctrl+1 is registered, because mapping and relocating WebKit's libraries costs more than everything
// else at start-up together.
#include <gtk/gtk.h>

#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

inline constexpr const char* kScheme = "quorvel";
inline constexpr const char* kAppOrigin = "quorvel://localhost";

// The module's one entry point: creates the web view and adds it to the container. Loop thread only.
using CreateWebView = WebView* (*)(GtkContainer* parent);
inline constexpr const char* kCreateWebViewSymbol = "quorvel_create_webview";

// Loads the module (once) and answers its entry point. On the loop thread: WebKit's initialisers use
// GLib, so loading it on another thread while the loop runs can deadlock.
Result<CreateWebView> load_webview_module();

}  // namespace quorvel::platform::linux_x11
