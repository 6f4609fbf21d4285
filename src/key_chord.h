#pragma once
#include <string_view>

#include "platform/platform.h"

namespace quorvel {

// Control held around a click of the key for ch, on a connection of its own. A failed step is
// logged as a warning under target and does not stop the steps after it; closing the connection
// releases Control if its release failed.
void send_control_chord(platform::KeySender& keys, char32_t ch, std::string_view target);

}  // namespace quorvel
