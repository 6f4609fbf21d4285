#pragma once
// The key that types a character in the user's own keymap, as GTK has it from the compositor.
#include <cstdint>
#include <optional>

namespace quorvel::platform::linux_portal {

// Its evdev code (the XKB keycode less 8): the first layout that types it unshifted, by the rule of
// key_lookup.h. GTK hears the layout in effect only while a window of ours has the keyboard, so the
// layouts are taken in their order; Control with the key is the shortcut in any of them, as
// applications match shortcuts across layouts. Empty where no layout has it. On the loop thread.
std::optional<std::uint32_t> keymap_evdev_code(char32_t ch);

}  // namespace quorvel::platform::linux_portal
