#include "platform/linux/shortcut.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <array>

namespace quorvel::platform::linux_x11 {

namespace {

// Ctrl+1 must fire whatever the state of NumLock (Mod2) and CapsLock (Lock).
constexpr std::array<unsigned, 4> kModifierVariants = {ControlMask, ControlMask | Mod2Mask, ControlMask | LockMask,
                                                       ControlMask | Mod2Mask | LockMask};

GdkFilterReturn filter(GdkXEvent* native, GdkEvent*, gpointer self) {
  auto* event = static_cast<XEvent*>(native);
  if (event->type != KeyPress && event->type != KeyRelease) return GDK_FILTER_CONTINUE;
  const bool ours = static_cast<X11Shortcut*>(self)->dispatch(event->type, event->xkey.keycode, event->xkey.state);
  return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

void ungrab(Display* display, Window root, unsigned keycode) {
  for (unsigned mods : kModifierVariants) XUngrabKey(display, static_cast<int>(keycode), mods, root);
}

}  // namespace

X11Shortcut::~X11Shortcut() {
  if (filtering_) gdk_window_remove_filter(nullptr, filter, this);
}

Result<> X11Shortcut::register_ctrl_digit1(std::function<void()> handler) {
  GdkDisplay* gdk_display = gdk_display_get_default();
  if (!gdk_display || !GDK_IS_X11_DISPLAY(gdk_display)) return fail("no X11 display");
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_display);
  const Window root = DefaultRootWindow(display);
  // The "1" key of the main row; the keypad's key has a keysym of its own.
  const KeyCode keycode = XKeysymToKeycode(display, XK_1);
  if (keycode == 0) return fail("the keyboard has no key for the digit 1");

  gdk_x11_display_error_trap_push(gdk_display);
  for (unsigned mods : kModifierVariants)
    XGrabKey(display, keycode, mods, root, False, GrabModeAsync, GrabModeAsync);
  const int error = gdk_x11_display_error_trap_pop(gdk_display);
  if (error != 0) {
    gdk_x11_display_error_trap_push(gdk_display);
    ungrab(display, root, keycode);
    gdk_x11_display_error_trap_pop_ignored(gdk_display);
    if (error == BadAccess) return fail("Ctrl+1 is already grabbed by another X client");
    char text[256] = {};
    XGetErrorText(display, error, text, sizeof text);
    return fail(std::string("X server refused the key grab: ") + text);
  }

  keycode_ = keycode;
  handler_ = std::move(handler);
  if (!filtering_) gdk_window_add_filter(nullptr, filter, this);
  filtering_ = true;
  return {};
}

bool X11Shortcut::dispatch(int type, unsigned keycode, unsigned state) {
  if (!handler_ || keycode != keycode_) return false;
  if (type == KeyPress) {
    // Auto-repeat sends further presses (GDK asks for detectable auto-repeat, so no releases between
    // them): only the first counts.
    if (!(state & ControlMask) && !held_) return false;
    held_ = true;
    return true;
  }
  // The press activates our grab, and until the key is up every key event comes to us, the synthetic
  // Ctrl+C of the capture too. So the use is reported at the release, once the grab has ended. A
  // release belongs to the grab whatever modifiers are still down; the core waits for those.
  if (!held_) return false;
  held_ = false;
  handler_();
  return true;
}

}  // namespace quorvel::platform::linux_x11
