#include "platform/linux/popup_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <vector>

#include "base/log.h"
#include "platform/linux/webview.h"
#include "platform/linux/window_shape.h"

namespace quorvel::platform::linux_x11 {

namespace {

class GtkPopup : public PopupWindow {
 public:
  GtkPopup(const WindowAttributes& a, Random& random);
  // The popup lives until the process ends; the pending web view attach holds a pointer to it.
  ~GtkPopup() override { g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(window_), this); }

  Result<> show() override {
    gtk_widget_show(window_);
    return {};
  }
  Result<> hide() override {
    gtk_widget_hide(window_);
    return {};
  }
  Result<> focus() override {
    // The server time, not "now", so that the window manager does not treat this as focus stealing.
    GdkWindow* gdk = gtk_widget_get_window(window_);
    const guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
    gtk_window_present_with_time(GTK_WINDOW(window_), time);
    return {};
  }
  Result<> unminimize() override {
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
  }
  Result<bool> is_visible() override { return static_cast<bool>(gtk_widget_get_visible(window_)); }
  Result<bool> is_focused() override { return static_cast<bool>(gtk_window_is_active(GTK_WINDOW(window_))); }
  Result<> start_drag() override;
  Result<> set_visible_area(std::vector<RoundedRect> area) override {
    area_ = std::move(area);
    apply_shape();
    return {};
  }
  void on_event(std::function<void(WindowEvent)> handler) override { event_handler_ = std::move(handler); }

  // Until the web view exists these are kept and handed over when it arrives.
  void serve(std::function<Resource(const std::string&)> handler) override {
    if (view_) view_->serve(handler);
    server_ = std::move(handler);
  }
  void load(const std::string& path) override {
    if (view_) view_->load(path);
    else pending_load_ = path;
  }
  std::string app_origin() const override { return kAppOrigin; }
  std::string page_origin() const override { return view_ ? view_->page_origin() : std::string(); }
  void on_message(std::function<void(const std::string&, const PageSender&)> handler) override {
    if (view_) view_->on_message(handler);
    message_handler_ = std::move(handler);
  }
  void post_message(PageMessage message) override {
    if (view_) view_->post_message(std::move(message));
    else waiting_.push_back(std::move(message));
  }

 private:
  void attach(CreateWebView create);
  void apply_shape();
  static void on_composited_changed(GdkScreen*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_active_changed(GObject*, GParamSpec*, gpointer self);

  Random& random_;
  GtkWidget* window_ = nullptr;
  std::unique_ptr<WebView> view_;
  bool was_active_ = false;
  bool transparent_ = false;
  std::vector<RoundedRect> area_;  // what the page draws; empty until it first says
  bool shaped_ = false;
  std::optional<std::string> pending_load_;
  std::vector<PageMessage> waiting_;  // messages for the page before the web view exists
  std::function<void(WindowEvent)> event_handler_;
  std::function<Resource(const std::string&)> server_;
  std::function<void(const std::string&, const PageSender&)> message_handler_;
};

GtkPopup::GtkPopup(const WindowAttributes& a, Random& random) : random_(random) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, a.title.c_str());
  gtk_window_set_role(window, a.label.c_str());
  gtk_window_set_decorated(window, a.decorations);
  gtk_window_set_resizable(window, a.resizable);
  gtk_window_set_keep_above(window, a.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, a.skip_taskbar);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  gtk_widget_set_size_request(window_, a.width, a.height);
  if (a.transparent) {
    // Transparent only where a compositor runs; elsewhere the window is cut down to what the page
    // draws (apply_shape), or it would show black around it.
    transparent_ = true;
    GdkScreen* screen = gtk_widget_get_screen(window_);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(window_, rgba);
    gtk_widget_set_app_paintable(window_, TRUE);
    g_signal_connect(screen, "composited-changed", G_CALLBACK(on_composited_changed), this);
  }
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(on_active_changed), this);
  gtk_widget_realize(window_);

  // After the current loop iteration, which finishes start-up, so that Ctrl+1 does not wait for WebKit.
  g_idle_add(
      [](gpointer self) -> gboolean {
        auto create = load_webview_module();
        if (!create) QUORVEL_FATAL("Failed to setup app: " + create.error());
        static_cast<GtkPopup*>(self)->attach(*create);
        return G_SOURCE_REMOVE;
      },
      this);
}

void GtkPopup::attach(CreateWebView create) {
  const auto extension = install_page_extension();
  if (!extension) log::warn("popup", "Messages and body pieces go through the web view's own messages: " + extension.error());
  view_.reset(create(GTK_CONTAINER(window_), extension ? extension->c_str() : nullptr, random_));
  if (server_) view_->serve(server_);
  if (message_handler_) view_->on_message(message_handler_);
  if (pending_load_) view_->load(*pending_load_);
  pending_load_.reset();
  for (auto& message : waiting_) view_->post_message(std::move(message));
  waiting_.clear();
}

void GtkPopup::apply_shape() {
  const bool composited = gdk_screen_is_composited(gtk_widget_get_screen(window_));
  const auto pieces = transparent_ && !composited ? pixel_rects(area_) : std::vector<PixelRect>();
  if (pieces.empty()) {
    if (shaped_) gtk_widget_shape_combine_region(window_, nullptr);
    shaped_ = false;
    return;
  }
  // The bounding shape: outside it the pixels and the clicks belong to the windows below. GDK takes it
  // in logical pixels and scales it by the window's scale factor itself.
  std::vector<cairo_rectangle_int_t> rects;
  for (const auto& piece : pieces) rects.push_back({piece.x, piece.y, piece.width, piece.height});
  cairo_region_t* region = cairo_region_create_rectangles(rects.data(), static_cast<int>(rects.size()));
  gtk_widget_shape_combine_region(window_, region);
  cairo_region_destroy(region);
  shaped_ = true;
}

void GtkPopup::on_composited_changed(GdkScreen*, gpointer self) { static_cast<GtkPopup*>(self)->apply_shape(); }

Result<> GtkPopup::start_drag() {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  gint x = 0, y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, gtk_get_current_event_time());
  return {};
}

gboolean GtkPopup::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* popup = static_cast<GtkPopup*>(self);
  if (popup->event_handler_) popup->event_handler_(WindowEvent::CloseRequested);
  return TRUE;  // never destroyed by a close request
}

void GtkPopup::on_active_changed(GObject*, GParamSpec*, gpointer self) {
  auto* popup = static_cast<GtkPopup*>(self);
  const bool active = gtk_window_is_active(GTK_WINDOW(popup->window_));
  const bool lost = popup->was_active_ && !active;
  popup->was_active_ = active;
  if (lost && popup->event_handler_) popup->event_handler_(WindowEvent::FocusLost);
}

}  // namespace

Result<std::unique_ptr<PopupWindow>> create_popup_window(const WindowAttributes& attributes, Random& random) {
  return std::make_unique<GtkPopup>(attributes, random);
}

}  // namespace quorvel::platform::linux_x11
