#include "platform/windows/terminals.h"

#include <algorithm>
#include <array>
#include <string>

namespace quorvel::platform::win32 {

namespace {

using Copy = TextKeys::Copy;
using Paste = TextKeys::Paste;

struct Terminal {
  std::string_view class_name;
  std::string_view kind;
  Copy copy;
  Paste paste;
};

// Their default keys. The console host copies a marked selection on Control+C (and sends the
// interrupt only when nothing is marked) and pastes on Control+V. Windows Terminal, mintty and
// WezTerm keep Control+C and Control+V for the program and copy and paste with Shift added; mintty
// has copied the selection already (copy on select) and always pastes on Shift+Insert.
constexpr std::array kTerminals = {
    Terminal{"ConsoleWindowClass", "console", Copy::ControlC, Paste::ControlV},
    Terminal{"CASCADIA_HOSTING_WINDOW_CLASS", "Windows Terminal", Copy::ControlShiftC, Paste::ControlShiftV},
    Terminal{"mintty", "mintty", Copy::ControlShiftC, Paste::ShiftInsert},
    Terminal{"org.wezfurlong.wezterm", "WezTerm", Copy::ControlShiftC, Paste::ControlShiftV},
};

}  // namespace

std::optional<TextKeys> terminal_keys(std::string_view class_name) {
  const auto found = std::find_if(kTerminals.begin(), kTerminals.end(),
                                  [&](const Terminal& t) { return t.class_name == class_name; });
  if (found == kTerminals.end()) return std::nullopt;
  return TextKeys{found->copy, found->paste, std::string(found->kind)};
}

}  // namespace quorvel::platform::win32
