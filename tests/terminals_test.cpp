#include "platform/linux/terminals.h"

#include <gtest/gtest.h>

namespace quorvel::platform::linux_x11 {
namespace {

using Copy = TextKeys::Copy;
using Paste = TextKeys::Paste;

TEST(Terminals, AreKnownByEitherNameOfTheirWindowClass) {
  struct Case {
    std::string instance, class_name;
    std::optional<std::pair<Copy, Paste>> want;
  };
  const std::vector<Case> cases = {
      {"xterm", "XTerm", std::pair{Copy::Published, Paste::ShiftInsert}},
      {"uxterm", "UXTerm", std::pair{Copy::Published, Paste::ShiftInsert}},
      {"urxvt", "URxvt", std::pair{Copy::Published, Paste::ShiftInsert}},
      {"lxterminal", "Lxterminal", std::pair{Copy::ControlShiftC, Paste::ControlShiftV}},
      {"gnome-terminal-server", "Gnome-terminal", std::pair{Copy::ControlShiftC, Paste::ControlShiftV}},
      {"Alacritty", "Alacritty", std::pair{Copy::ControlShiftC, Paste::ControlShiftV}},
      {"", "kitty", std::pair{Copy::ControlShiftC, Paste::ControlShiftV}},
      {"mousepad", "Mousepad", std::nullopt},
      {"xtermish", "Editor", std::nullopt},
      {"", "", std::nullopt},
  };
  for (const auto& t : cases) {
    const auto got = terminal_keys(t.instance, t.class_name);
    ASSERT_EQ(got.has_value(), t.want.has_value()) << t.instance << "/" << t.class_name;
    if (got) {
      EXPECT_EQ(std::pair(got->copy, got->paste), *t.want) << t.instance << "/" << t.class_name;
    }
  }
}

}  // namespace
}  // namespace quorvel::platform::linux_x11
