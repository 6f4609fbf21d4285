// The popup never takes PRIMARY on Wayland either (see primary_selection.cpp for why): there GTK asks
// GDK for it, which speaks the compositor's primary-selection protocol instead of calling Xlib.
// Defining GDK's entry point in the executable puts ours in front of libgdk's for GTK and WebKit.
#include <dlfcn.h>
#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>

#include "platform/linux/primary_selection.h"

extern "C" gboolean gdk_selection_owner_set_for_display(GdkDisplay* display, GdkWindow* owner, GdkAtom selection,
                                                        guint32 time, gboolean send_event) {
  using Real = gboolean (*)(GdkDisplay*, GdkWindow*, GdkAtom, guint32, gboolean);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "gdk_selection_owner_set_for_display"));
  if (selection == GDK_SELECTION_PRIMARY && display && GDK_IS_WAYLAND_DISPLAY(display) &&
      !quorvel::platform::linux_x11::primary_ownership_allowed())
    return FALSE;
  return real ? real(display, owner, selection, time, send_event) : FALSE;
}
