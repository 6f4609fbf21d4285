#pragma once
// The page's messages travel as the one argument "m" of an asynchronous script call. WebKit walks
// the a{sv} argument dictionary with a format that makes GLib serialise the whole dictionary first,
// a copy of every message; building the dictionary in its serialised form avoids that copy.
#include <glib.h>

#include <string>

namespace quorvel::platform::linux_x11 {

// The dictionary {"m": <text>} in GLib's serialised form, owning `text` (no copy). Unless the text
// is plain ASCII without NUL bytes, GLib checks it is UTF-8 without NUL bytes before it reads it.
GVariant* message_arguments(std::string text);

}  // namespace quorvel::platform::linux_x11
