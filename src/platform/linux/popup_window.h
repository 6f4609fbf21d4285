#pragma once
#include <gtk/gtk.h>

#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// Creates the popup, hidden. On the loop thread, after gtk_init.
Result<std::unique_ptr<PopupWindow>> create_popup_window(const WindowAttributes& attributes);

// The GTK container of a popup made by create_popup_window, for its web view to join.
GtkContainer* popup_container(PopupWindow& popup);

}  // namespace quorvel::platform::linux_x11
