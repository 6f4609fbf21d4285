// The popup never takes the X PRIMARY selection.
//
// Selecting text in the page (the captured text is selected as it arrives) would make this process
// the owner of PRIMARY, and GTK and other toolkits clear their own selection when they lose it: the
// selection in the application the user came from would be gone before the paste that must replace
// it. GTK sets selection owners through this Xlib call; defining it in the executable puts ours in
// front of libX11's for every caller in the process.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <atomic>

#include "platform/linux/primary_selection.h"

namespace quorvel::platform::linux_x11 {
namespace {
std::atomic<int> primary_allowed{0};
}  // namespace
PrimaryOwnership::PrimaryOwnership() { ++primary_allowed; }
PrimaryOwnership::~PrimaryOwnership() { --primary_allowed; }
bool primary_ownership_allowed() { return primary_allowed > 0; }
}  // namespace quorvel::platform::linux_x11

extern "C" int XSetSelectionOwner(Display* display, Atom selection, Window owner, Time time) {
  using Real = int (*)(Display*, Atom, Window, Time);
  static const auto real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "XSetSelectionOwner"));
  if (selection == XA_PRIMARY && quorvel::platform::linux_x11::primary_allowed == 0) return 1;
  return real ? real(display, selection, owner, time) : 0;
}
