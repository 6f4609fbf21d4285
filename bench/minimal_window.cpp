// The yardstick for the memory figures: a GTK window holding a web view with the popup's engine and
// settings (src/platform/linux/webview_settings.h) and a small page, shown until SIGTERM. What this costs, any program
// that shows a page in WebKitGTK pays; the program's figures are read against it.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/linux/webview_settings.h"

#include <csignal>

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "minimal");
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  gtk_widget_set_size_request(window, 400, 490);
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window))) gtk_widget_set_visual(window, rgba);
  gtk_widget_set_app_paintable(window, TRUE);

  WebKitWebView* view = quorvel::platform::linux_x11::new_popup_view(
      quorvel::platform::linux_x11::new_popup_context(), webkit_user_content_manager_new());
  webkit_web_view_load_html(view,
                            "<!doctype html><html><body style=\"background:#1c1c24;color:#fff;font:14px sans-serif\">"
                            "<p>A small page.</p><textarea>Some text</textarea><button>Button</button></body></html>",
                            "about:blank");
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
                     if (event == WEBKIT_LOAD_FINISHED) g_print("loaded\n");
                   }),
                   nullptr);
  g_unix_signal_add(SIGTERM, [](gpointer) -> gboolean {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }, nullptr);
  gtk_main();
  return 0;
}
