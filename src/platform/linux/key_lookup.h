#pragma once
// Which key to send for a key symbol, decided over a plain description of the keyboard (filled from
// XKB by keys.cpp) so that the rule can be tested without an X server.
#include <cstdint>
#include <optional>
#include <vector>

namespace quorvel::platform::linux_x11 {

struct KeyDescription {
  std::uint32_t keycode = 0;
  // The layout (XKB group) the key takes in the current state, after its own wrap or clamp rule;
  // empty for a key without symbols.
  std::optional<std::uint32_t> active_layout;
  std::vector<std::vector<std::uint32_t>> unshifted;  // per layout, the symbols of its first level
};

struct KeyChoice {
  enum class Via {
    ActiveLayout,  // the key types the symbol in the layout in effect
    OtherLayout,   // only another installed layout has it: applications match shortcuts by keycode
                   // across layouts, so Control with this key is still the shortcut
    SpareKey,      // no layout has it: the key has no symbols and must be bound to the symbol first
  };
  std::uint32_t keycode = 0;
  Via via = Via::ActiveLayout;
};

// The key for sym, in that order of preference: the active layout, the other layouts from the first,
// then the highest key without symbols. Empty when none of these exists.
std::optional<KeyChoice> choose_key(const std::vector<KeyDescription>& keys, std::uint32_t sym);

}  // namespace quorvel::platform::linux_x11
