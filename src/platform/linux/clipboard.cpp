#include "platform/linux/clipboard.h"

#include <gtk/gtk.h>

namespace quorvel::platform::linux_x11 {

void GtkClipboardText::read_text(std::function<void(Result<std::string>)> done) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return done(fail("no clipboard"));
  // Asynchronous: the owner answers through the loop, which must keep running meanwhile.
  gtk_clipboard_request_text(
      clipboard,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> callback(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        if (text) (*callback)(std::string(text));
        else (*callback)(fail("the clipboard holds no text"));
      },
      new std::function<void(Result<std::string>)>(std::move(done)));
}

Result<> GtkClipboardText::write_text(const std::string& text) {
  GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
  if (!clipboard) return fail("no clipboard");
  gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
  return {};
}

}  // namespace quorvel::platform::linux_x11
