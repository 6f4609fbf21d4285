#pragma once
#include <gtk/gtk.h>

#include "platform/linux/activation_token.h"
#include "platform/platform.h"

namespace quorvel::platform::linux_x11 {

// How the popup's surface is placed on the screen.
enum class PopupSurface {
  Toplevel,  // an ordinary top-level window that the window manager keeps above the others (X11)
  Overlay,   // a layer-shell surface over every window (Wayland); a top-level where there is no layer shell
};

// Creates the popup, hidden. On the loop thread, after gtk_init. Where tokens is given, focus() presents
// the window with the token offered last, if any.
Result<std::unique_ptr<PopupWindow>> create_popup_window(const WindowAttributes& attributes, PopupSurface surface,
                                                         ActivationTokens* tokens = nullptr);

// The GTK container of a popup made by create_popup_window, for its web view to join.
GtkContainer* popup_container(PopupWindow& popup);

}  // namespace quorvel::platform::linux_x11
