#include "platform/linux/primary_text.h"

#include <gtk/gtk.h>

#include "platform/linux/primary_selection.h"

namespace quorvel::platform::linux_x11 {

void GtkPrimaryText::read_text(std::function<void(Result<std::string>)> done) {
  GtkClipboard* primary = gtk_clipboard_get(GDK_SELECTION_PRIMARY);
  if (!primary) return done(fail("no PRIMARY selection"));
  // Asynchronous: the owner answers through the loop, which must keep running meanwhile.
  gtk_clipboard_request_text(
      primary,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<std::function<void(Result<std::string>)>> callback(
            static_cast<std::function<void(Result<std::string>)>*>(data));
        if (text) (*callback)(std::string(text));
        else (*callback)(fail("the PRIMARY selection holds no text"));
      },
      new std::function<void(Result<std::string>)>(std::move(done)));
}

Result<> GtkPrimaryText::write_text(const std::string& text) {
  GtkClipboard* primary = gtk_clipboard_get(GDK_SELECTION_PRIMARY);
  if (!primary) return fail("no PRIMARY selection");
  const PrimaryOwnership allowed;
  gtk_clipboard_set_text(primary, text.data(), static_cast<gint>(text.size()));
  return {};
}

}  // namespace quorvel::platform::linux_x11
