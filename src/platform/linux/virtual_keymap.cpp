#include "platform/linux/virtual_keymap.h"

#include <array>
#include <string_view>

namespace quorvel::platform::linux_wayland {

namespace {

struct Key {
  char32_t ch;
  std::uint32_t keycode;
};

// The main block of a US keyboard.
constexpr std::array<Key, 36> kKeys = {{
    {U'1', 10}, {U'2', 11}, {U'3', 12}, {U'4', 13}, {U'5', 14}, {U'6', 15}, {U'7', 16}, {U'8', 17}, {U'9', 18},
    {U'0', 19}, {U'q', 24}, {U'w', 25}, {U'e', 26}, {U'r', 27}, {U't', 28}, {U'y', 29}, {U'u', 30}, {U'i', 31},
    {U'o', 32}, {U'p', 33}, {U'a', 38}, {U's', 39}, {U'd', 40}, {U'f', 41}, {U'g', 42}, {U'h', 43}, {U'j', 44},
    {U'k', 45}, {U'l', 46}, {U'z', 52}, {U'x', 53}, {U'c', 54}, {U'v', 55}, {U'b', 56}, {U'n', 57}, {U'm', 58},
}};

std::string key_name(std::uint32_t keycode) { return "<K" + std::to_string(keycode) + ">"; }

}  // namespace

std::optional<std::uint32_t> virtual_keycode(char32_t ch) {
  for (const Key& key : kKeys)
    if (key.ch == ch) return key.keycode;
  return std::nullopt;
}

std::string virtual_keymap_text() {
  std::string keycodes, symbols;
  auto add = [&](std::uint32_t keycode, std::string_view body) {
    keycodes += "    " + key_name(keycode) + " = " + std::to_string(keycode) + ";\n";
    symbols += "    key " + key_name(keycode) + " { " + std::string(body) + " };\n";
  };
  add(kControlKeycode, "[ Control_L ]");
  add(kShiftKeycode, "[ Shift_L ]");
  add(kInsertKeycode, "[ Insert ]");
  for (const Key& key : kKeys) {
    const char c = static_cast<char>(key.ch);
    if (c >= 'a' && c <= 'z')
      add(key.keycode, std::string("type = \"ALPHABETIC\", [ ") + c + ", " + static_cast<char>(c - 'a' + 'A') + " ]");
    else
      add(key.keycode, std::string("[ ") + c + " ]");
  }
  // Self-contained: the compositor compiles it without looking anything up.
  return "xkb_keymap {\n"
         "  xkb_keycodes \"quorvel\" {\n    minimum = 8;\n    maximum = 255;\n" + keycodes + "  };\n"
         "  xkb_types \"quorvel\" {\n"
         "    type \"ONE_LEVEL\" { modifiers = none; level_name[Level1] = \"Any\"; };\n"
         "    type \"ALPHABETIC\" {\n"
         "      modifiers = Shift + Lock;\n"
         "      map[Shift] = Level2;\n"
         "      map[Lock] = Level2;\n"
         "      level_name[Level1] = \"Base\";\n"
         "      level_name[Level2] = \"Caps\";\n"
         "    };\n"
         "  };\n"
         "  xkb_compat \"quorvel\" {\n"
         "    interpret Control_L { action = SetMods(modifiers = Control); };\n"
         "    interpret Shift_L { action = SetMods(modifiers = Shift); };\n"
         "  };\n"
         "  xkb_symbols \"quorvel\" {\n" + symbols +
         "    modifier_map Control { " + key_name(kControlKeycode) + " };\n"
         "    modifier_map Shift { " + key_name(kShiftKeycode) + " };\n"
         "  };\n"
         "};\n";
}

}  // namespace quorvel::platform::linux_wayland
