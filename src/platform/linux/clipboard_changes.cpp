#include "platform/linux/clipboard_changes.h"

#include <gtk/gtk.h>

namespace quorvel::platform::linux_x11 {

void GtkClipboardChanges::watch() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !gdk_display_supports_selection_notification(display)) return;
  if (!gdk_display_request_selection_notification(display, GDK_SELECTION_CLIPBOARD)) return;
  g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change",
                   G_CALLBACK(+[](GtkClipboard*, GdkEvent*, gpointer changes) {
                     static_cast<ChangeCounter*>(changes)->raise();
                   }),
                   &changes_);
  changes_.start();
}

}  // namespace quorvel::platform::linux_x11
