#pragma once
// The keymap of our virtual keyboard. It is ours, not the user's layout: the compositor hands the
// focused application the keymap of the keyboard a key came from, so with the letters at the places
// they have on a US keyboard, Control with our "c" is Ctrl+C whatever layout the user types in.
#include <cstdint>
#include <optional>
#include <string>

namespace quorvel::platform::linux_wayland {

// XKB keycodes (the kernel's key code + 8), as on any PC keyboard.
inline constexpr std::uint32_t kControlKeycode = 37;  // left Control
inline constexpr std::uint32_t kShiftKeycode = 50;    // left Shift
inline constexpr std::uint32_t kInsertKeycode = 118;

// The keymap in XKB's text format: Control, Shift, Insert, the letters a to z and the digits.
std::string virtual_keymap_text();

// The key of the keymap that types ch unshifted; empty for a character it does not hold.
std::optional<std::uint32_t> virtual_keycode(char32_t ch);

}  // namespace quorvel::platform::linux_wayland
