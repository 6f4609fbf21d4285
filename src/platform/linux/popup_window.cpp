#include "platform/linux/popup_window.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <malloc.h>

#include <utility>
#include <vector>

#include "base/log.h"
#include "platform/linux/layer_surface.h"
#include "platform/linux/window_shape.h"

namespace quorvel::platform::linux_x11 {

namespace {

class GtkPopup : public PopupWindow {
 public:
  GtkPopup(const WindowAttributes& a, PopupSurface surface, ActivationTokens* tokens);
  ~GtkPopup() override {
    if (release_) g_source_remove(release_);
    g_signal_handlers_disconnect_by_data(gtk_widget_get_screen(window_), this);
  }

  Result<> show() override {
    if (release_) g_source_remove(std::exchange(release_, 0));
    gtk_widget_show(window_);
    return {};
  }
  Result<> hide() override {
    gtk_widget_hide(window_);
    if (!release_) release_ = g_timeout_add(kReleaseDelayMs, &GtkPopup::release_memory, this);
    return {};
  }
  Result<> focus() override {
    // The server time, not "now", so that the window manager does not treat this as focus stealing.
    GdkWindow* gdk = gtk_widget_get_window(window_);
    const guint32 time = gdk && GDK_IS_X11_WINDOW(gdk) ? gdk_x11_get_server_time(gdk) : GDK_CURRENT_TIME;
    if (auto token = tokens_ ? tokens_->take() : std::nullopt) gtk_window_set_startup_id(GTK_WINDOW(window_), token->c_str());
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

  GtkContainer* container() { return GTK_CONTAINER(window_); }

 private:
  void apply_shape();
  static void on_composited_changed(GdkScreen*, gpointer self);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_active_changed(GObject*, GParamSpec*, gpointer self);
  static gboolean release_memory(gpointer self);

  // Once the hide's own work is done: the paste, the focus re-check and the page's last answers.
  static constexpr guint kReleaseDelayMs = 1000;

  GtkWidget* window_ = nullptr;
  guint release_ = 0;  // the pending release after a hide
  bool was_active_ = false;
  bool transparent_ = false;
  std::vector<RoundedRect> area_;  // what the page draws; empty until it first says
  bool shaped_ = false;
  bool overlay_ = false;  // a layer surface, which the compositor places
  ActivationTokens* tokens_;
  std::function<void(WindowEvent)> event_handler_;
};

GtkPopup::GtkPopup(const WindowAttributes& a, PopupSurface surface, ActivationTokens* tokens) : tokens_(tokens) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  if (surface == PopupSurface::Overlay) {
    overlay_ = linux_wayland::make_overlay(window);
    if (overlay_) log::info("window", "Popup is a layer-shell overlay");
    else log::warn("window", "The compositor has no layer shell; the popup is an ordinary window");
  }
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
  if (overlay_) return fail("the compositor places this popup; it cannot be moved");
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

// The popup is hidden most of the day. glibc keeps what the threads freed in their arenas, and the
// transfers, the page's messages and GTK's drawing free a good deal; give it back to the system. The
// next show allocates it again at no cost a user could see.
gboolean GtkPopup::release_memory(gpointer self) {
  static_cast<GtkPopup*>(self)->release_ = 0;
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

}  // namespace

Result<std::unique_ptr<PopupWindow>> create_popup_window(const WindowAttributes& attributes, PopupSurface surface,
                                                         ActivationTokens* tokens) {
  return std::make_unique<GtkPopup>(attributes, surface, tokens);
}

GtkContainer* popup_container(PopupWindow& popup) { return static_cast<GtkPopup&>(popup).container(); }

}  // namespace quorvel::platform::linux_x11
