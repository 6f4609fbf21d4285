#pragma once
#include <string_view>

#include "platform/platform.h"

namespace quorvel {

// Control held around a click of the key for ch, on a connection of its own. A failed step is
// logged as a warning under target and does not stop the steps after it; closing the connection
// releases Control if its release failed.
void send_control_chord(platform::KeySender& keys, char32_t ch, std::string_view target);

// The same with Shift held inside Control: the copy and paste chords of most terminals.
void send_control_shift_chord(platform::KeySender& keys, char32_t ch, std::string_view target);

// Shift held around a click of Insert: the paste key of the xterm family.
void send_shift_insert(platform::KeySender& keys, std::string_view target);

// The paste chord of a window that pastes with keys.
void send_paste_chord(platform::KeySender& keys, platform::TextKeys::Paste paste, std::string_view target);

}  // namespace quorvel
