/*
 * Searches a plain key table in up to three passes and returns at the first match, so a key that
 * already types the symbol wins over one that would first have to be bound.
 */
#include "platform/linux/key_lookup.h"

#include <algorithm>

namespace quorvel::platform::linux_x11 {

namespace {

// Keys may have fewer layouts than the table's widest key; a layout past a key's end is no match.
bool types(const KeyDescription& key, std::uint32_t layout, std::uint32_t sym) {
  if (layout >= key.unshifted.size()) return false;
  const auto& syms = key.unshifted[layout];
  return std::find(syms.begin(), syms.end(), sym) != syms.end();
}

// Also true for a key with no layouts at all.
bool has_no_symbols(const KeyDescription& key) {
  return std::all_of(key.unshifted.begin(), key.unshifted.end(), [](const auto& syms) { return syms.empty(); });
}

}  // namespace

std::optional<KeyChoice> choose_key(const std::vector<KeyDescription>& keys, std::uint32_t sym) {
  for (const auto& key : keys)
    if (key.active_layout && types(key, *key.active_layout, sym)) return KeyChoice{key.keycode, KeyChoice::Via::ActiveLayout};

  std::size_t layouts = 0;
  for (const auto& key : keys) layouts = std::max(layouts, key.unshifted.size());
  // Layout is the outer loop: a key with sym in layout 0 beats an earlier key that has it only in
  // layout 1.
  for (std::uint32_t layout = 0; layout < layouts; ++layout)
    for (const auto& key : keys)
      if (types(key, layout, sym)) return KeyChoice{key.keycode, KeyChoice::Via::OtherLayout};

  // The highest one: the low free codes are the ones that keyboards with extra keys fill first.
  std::optional<KeyChoice> spare;
  for (const auto& key : keys)
    if (has_no_symbols(key) && (!spare || key.keycode > spare->keycode))
      spare = KeyChoice{key.keycode, KeyChoice::Via::SpareKey};
  return spare;
}

}  // namespace quorvel::platform::linux_x11
