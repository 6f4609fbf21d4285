#include "platform/linux/clipboard_changes.h"

#include <gtk/gtk.h>

namespace quorvel::platform::linux_x11 {

void GtkClipboardChanges::watch() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !gdk_display_supports_selection_notification(display)) return;
  if (!gdk_display_request_selection_notification(display, GDK_SELECTION_CLIPBOARD)) return;
  g_signal_connect(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "owner-change",
                   G_CALLBACK(+[](GtkClipboard*, GdkEvent*, gpointer self) {
                     static_cast<GtkClipboardChanges*>(self)->changed();
                   }),
                   this);
  std::lock_guard lock(mutex_);
  watching_ = true;
}

void GtkClipboardChanges::changed() {
  {
    std::lock_guard lock(mutex_);
    ++count_;
  }
  changed_.notify_all();
}

std::optional<std::uint64_t> GtkClipboardChanges::count() {
  std::lock_guard lock(mutex_);
  if (!watching_) return std::nullopt;
  return count_;
}

bool GtkClipboardChanges::wait_past(std::uint64_t since, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return count_ != since; });
}

}  // namespace quorvel::platform::linux_x11
