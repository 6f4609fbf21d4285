#pragma once
#include <gtk/gtk.h>

namespace quorvel::platform::linux_wayland {

// Makes the window, not yet realized, a layer-shell surface over every window, taking the keyboard
// when it is mapped and giving it up when the user clicks elsewhere. False, the window left as it
// was, where the compositor has no layer shell.
bool make_overlay(GtkWindow* window);

}  // namespace quorvel::platform::linux_wayland
