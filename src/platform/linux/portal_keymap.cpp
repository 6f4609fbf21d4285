/*
 * Finds which physical key types a character in the user's current keymap, as an evdev code. It
 * collects the keys GDK lists for the character, describes each by its unshifted symbols per
 * layout, and leaves the choice among them to choose_key().
 */
#include "platform/linux/portal_keymap.h"

#include <gdk/gdk.h>

#include <map>
#include <vector>

#include "platform/linux/key_lookup.h"

namespace quorvel::platform::linux_portal {

namespace {
// XKB keycodes are evdev codes shifted by 8, on every keyboard the compositors describe.
constexpr std::uint32_t kEvdevOffset = 8;
}  // namespace

std::optional<std::uint32_t> keymap_evdev_code(char32_t ch) {
  GdkDisplay* display = gdk_display_get_default();
  GdkKeymap* keymap = display ? gdk_keymap_get_for_display(display) : nullptr;
  const guint keyval = gdk_unicode_to_keyval(static_cast<guint32>(ch));
  GdkKeymapKey* entries = nullptr;
  gint count = 0;
  if (!keymap || !gdk_keymap_get_entries_for_keyval(keymap, keyval, &entries, &count)) return std::nullopt;
  std::map<std::uint32_t, linux_x11::KeyDescription> keys;
  // Indexing by keycode merges a key that GDK lists several times, once for each layout or level,
  // into one candidate.
  for (gint i = 0; i < count; ++i) keys[entries[i].keycode].keycode = entries[i].keycode;
  g_free(entries);

  // Each candidate key as the choice wants it: its unshifted symbol in each layout.
  for (auto& [keycode, key] : keys) {
    GdkKeymapKey* levels = nullptr;
    guint* keyvals = nullptr;
    gint n = 0;
    if (!gdk_keymap_get_entries_for_keycode(keymap, keycode, &levels, &keyvals, &n)) continue;
    for (gint i = 0; i < n; ++i) {
      if (levels[i].level != 0 || levels[i].group < 0) continue;
      const auto layout = static_cast<std::size_t>(levels[i].group);
      // The position is the layout's number, so a key with symbols only in layout 1 gets an empty
      // entry for layout 0.
      if (key.unshifted.size() <= layout) key.unshifted.resize(layout + 1);
      key.unshifted[layout].push_back(keyvals[i]);
    }
    g_free(levels);
    g_free(keyvals);
  }
  std::vector<linux_x11::KeyDescription> table;
  for (auto& [keycode, key] : keys) table.push_back(std::move(key));
  const auto choice = linux_x11::choose_key(table, keyval);
  if (!choice || choice->via == linux_x11::KeyChoice::Via::SpareKey || choice->keycode < kEvdevOffset)
    return std::nullopt;
  // For example, keycode 54 gives evdev code 46; the check above keeps the unsigned subtraction
  // from wrapping.
  return choice->keycode - kEvdevOffset;
}

}  // namespace quorvel::platform::linux_portal
