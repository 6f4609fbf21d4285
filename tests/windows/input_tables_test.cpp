#include <gtest/gtest.h>

#include <vector>

#include "platform/windows/key_choice.h"
#include "platform/windows/terminals.h"

namespace quorvel::platform::win32 {
namespace {

// VkKeyScanExW's answers: the key in the low byte, Shift (1), Control (2), Alt (4) in the high byte.
constexpr LayoutAnswer none = -1;
constexpr LayoutAnswer plain(int key) { return static_cast<LayoutAnswer>(key); }
constexpr LayoutAnswer shifted(int key) { return static_cast<LayoutAnswer>(0x100 | key); }
constexpr LayoutAnswer alt_gr(int key) { return static_cast<LayoutAnswer>(0x600 | key); }

TEST(KeyChoice, PrefersAKeyWithoutModifiersThenTheLatinLetter) {
  struct Case {
    const char* name;
    char32_t ch;
    std::vector<LayoutAnswer> answers;  // foreground layout first
    std::optional<std::uint8_t> want;
  };
  const std::vector<Case> cases = {
      {"us", U'c', {plain('C')}, 'C'},
      // Dvorak types c on the key that is I on QWERTY: that key is Control+C there.
      {"dvorak", U'c', {plain('I')}, 'I'},
      {"russian foreground, us installed", U'c', {none, plain('C')}, 'C'},
      {"russian alone", U'v', {none}, 'V'},
      {"no layout answers at all", U'v', {}, 'V'},
      {"capital letter", U'C', {shifted('C')}, 'C'},
      // A key that needs Shift or AltGr in the foreground layout loses to a plain one elsewhere.
      {"shifted here, plain elsewhere", U'/', {shifted('7'), plain(0xBF)}, 0xBF},
      {"only with AltGr", U'@', {alt_gr('Q')}, 'Q'},
      {"no key anywhere", U'€', {none, none}, std::nullopt},
      {"a key with no virtual key", U'x', {static_cast<LayoutAnswer>(0x00ff)}, 'X'},
  };
  for (const auto& c : cases) EXPECT_EQ(choose_virtual_key(c.ch, c.answers), c.want) << c.name;
}

TEST(Terminals, AreKnownByTheirWindowClass) {
  using Copy = TextKeys::Copy;
  using Paste = TextKeys::Paste;
  struct Case {
    const char* class_name;
    std::optional<std::pair<Copy, Paste>> want;
  };
  const std::vector<Case> cases = {
      {"ConsoleWindowClass", std::pair{Copy::ControlC, Paste::ControlV}},
      {"CASCADIA_HOSTING_WINDOW_CLASS", std::pair{Copy::ControlShiftC, Paste::ControlShiftV}},
      {"mintty", std::pair{Copy::ControlShiftC, Paste::ShiftInsert}},
      {"org.wezfurlong.wezterm", std::pair{Copy::ControlShiftC, Paste::ControlShiftV}},
      {"Notepad", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = terminal_keys(c.class_name);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << c.class_name;
    if (got) {
      EXPECT_EQ(std::pair(got->copy, got->paste), *c.want) << c.class_name;
      EXPECT_FALSE(got->kind.empty()) << c.class_name;
    }
  }
}

}  // namespace
}  // namespace quorvel::platform::win32
