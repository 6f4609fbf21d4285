#pragma once
// The page's messages travel as the argument "m" of an asynchronous script call, an attachment as
// "a". WebKit walks the a{sv} argument dictionary with a format that makes GLib serialise the whole
// dictionary first, a copy of every message; building the dictionary in its serialised form avoids
// that copy.
#include <glib.h>

#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::platform::linux_x11 {

// The dictionary {"a": <attachment>, "m": <text>} (without "a" when there is no attachment) in
// GLib's serialised form, built in the attachment's own buffer. Unless both strings are plain ASCII
// without NUL bytes, GLib checks they are UTF-8 without NUL bytes before it reads them.
GVariant* message_arguments(std::string text, std::optional<std::string> attachment = std::nullopt);

// {"a": <piece>, "m": <text>}: the attachment is a piece the page reads from the side socket
// (side_pieces.h), and "a" its sequence number.
GVariant* message_arguments(std::string text, std::int64_t piece);

}  // namespace quorvel::platform::linux_x11
