#pragma once
// Which virtual key to send for a character, decided over what each installed keyboard layout answers
// for it, so that the rule can be tested without a keyboard.
#include <cstdint>
#include <optional>
#include <span>

namespace quorvel::platform::win32 {

// VkKeyScanExW's answer for one character in one layout: the virtual key in the low byte, the shift
// state the layout needs for it in the high byte (1 Shift, 2 Control, 4 Alt; AltGr is Control and
// Alt), -1 when the layout has no key for it.
using LayoutAnswer = std::int16_t;

// The key for ch under Control, given the answers of the foreground window's layout first and then of
// the other installed layouts. A key that types ch without any modifier comes first, from the
// foreground layout, then from the others: applications match shortcuts by virtual key, whatever
// the layout. Then, for a Latin letter, the key of that letter (VK_A..VK_Z are 'A'..'Z'); then a key
// that needs modifiers. Empty when no layout has a key for it.
std::optional<std::uint8_t> choose_virtual_key(char32_t ch, std::span<const LayoutAnswer> answers);

}  // namespace quorvel::platform::win32
