#pragma once
// The web view inside the popup. It lives in a module of its own, loaded once the popup exists and
// Ctrl+1 is registered, because mapping and relocating WebKit's libraries costs more than everything
// else at start-up together.
#include <gtk/gtk.h>

#include "platform/linux/page_extension.h"
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

class WebView {
 public:
  virtual ~WebView() = default;
  virtual void serve(std::function<Resource(const std::string& path)> handler) = 0;
  virtual void on_message(std::function<void(const std::string& json, const PageSender& sender)> handler) = 0;
  virtual void load(const std::string& path) = 0;
  virtual std::string page_origin() const = 0;
  virtual void post_message(PageMessage message) = 0;
};

// The module's one entry point: creates the web view and adds it to the container; WebKit loads the
// page extension from `extension_folder` when there is one. Each of our documents gets a new secret
// from `random` (webview.cpp), which must outlive the view. Loop thread only.
using CreateWebView = WebView* (*)(GtkContainer* parent, const char* extension_folder, Random& random);
inline constexpr const char* kCreateWebViewSymbol = "quorvel_create_webview";

// Loads the module (once) and answers its entry point. On the loop thread: WebKit's initialisers use
// GLib, so loading it on another thread while the loop runs can deadlock.
Result<CreateWebView> load_webview_module();

// Writes the page extension (page_extension.cpp) into a private folder of its own, since WebKit loads
// every module of the folder it is given, and answers the folder.
Result<std::string> install_page_extension();

}  // namespace quorvel::platform::linux_x11
