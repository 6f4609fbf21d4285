#include "platform/linux/clipboard.h"

#include <gtk/gtk.h>

#include <optional>

#include "platform/linux/primary_selection.h"

namespace quorvel::platform::linux_x11 {

namespace {
using Done = std::function<void(Result<std::string>)>;

struct Selection {
  GtkClipboard* gtk;
  const char* missing;  // the error when there is none
  const char* empty;    // the error when its owner offers no text
};

Selection selection(GtkSelectionText::Which which) {
  if (which == GtkSelectionText::Which::Primary)
    return {gtk_clipboard_get(GDK_SELECTION_PRIMARY), "no PRIMARY selection", "the PRIMARY selection holds no text"};
  return {gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), "no clipboard", "the clipboard holds no text"};
}

struct Request {
  Done done;
  const char* empty;
};
}  // namespace

void GtkSelectionText::read_text(Done done) {
  const Selection chosen = selection(which_);
  if (!chosen.gtk) return done(fail(chosen.missing));
  // Asynchronous: the owner answers through the loop, which must keep running meanwhile.
  gtk_clipboard_request_text(
      chosen.gtk,
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<Request> request(static_cast<Request*>(data));
        if (text) request->done(std::string(text));
        else request->done(fail(request->empty));
      },
      new Request{std::move(done), chosen.empty});
}

Result<> GtkSelectionText::write_text(const std::string& text) {
  const Selection chosen = selection(which_);
  if (!chosen.gtk) return fail(chosen.missing);
  // The popup never takes PRIMARY on its own; a text handed to a terminal on purpose may.
  std::optional<PrimaryOwnership> allowed;
  if (which_ == Which::Primary) allowed.emplace();
  gtk_clipboard_set_text(chosen.gtk, text.data(), static_cast<gint>(text.size()));
  return {};
}

}  // namespace quorvel::platform::linux_x11
