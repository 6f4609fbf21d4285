#include "platform/linux/layer_surface.h"

#include <gtk-layer-shell.h>

namespace quorvel::platform::linux_wayland {

bool make_overlay(GtkWindow* window) {
  if (!gtk_layer_is_supported()) return false;
  gtk_layer_init_for_window(window);
  gtk_layer_set_namespace(window, "quorvel");
  gtk_layer_set_layer(window, GTK_LAYER_SHELL_LAYER_OVERLAY);
  gtk_layer_set_keyboard_mode(window, GTK_LAYER_SHELL_KEYBOARD_MODE_ON_DEMAND);
  // No anchor: the surface is centred. No output: the compositor picks the one the user is on; only
  // it knows where the pointer is while another client's window is under it.
  gtk_layer_set_monitor(window, nullptr);
  return true;
}

}  // namespace quorvel::platform::linux_wayland
