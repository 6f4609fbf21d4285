#include "selection/paste.h"

#include <chrono>
#include <optional>
#include <string>

#include "selection/key_chord.h"
#include "base/log.h"
#include "base/text.h"

namespace quorvel {

namespace {
constexpr std::string_view kTarget = "command.paste_result";
// Long enough for the previous window to take the focus back before the keys arrive.
constexpr auto kPasteDelay = std::chrono::milliseconds(150);
// A busy window manager may hand the focus back later than that: look again for a while before
// concluding that it went elsewhere.
constexpr auto kFocusGrace = std::chrono::milliseconds(350);
constexpr auto kFocusPoll = std::chrono::milliseconds(25);

using Sight = platform::Desktop::Sight;

// A window that vanished or refused the focus leaves it to another one (a chat, a terminal), where
// Ctrl+V would put the text by mistake. Where the system may not know the foreground, an unknown one
// gives no such sign; where it always knows, only the recorded window itself will do.
bool focus_is_on(platform::Desktop& desktop, Sight sight, platform::NativeWindow recorded) {
  const platform::NativeWindow foreground = desktop.foreground_window();
  if (sight == Sight::Exact) return foreground == recorded;
  return !foreground || foreground == recorded;
}

// Why no paste can be confirmed to reach the window the text came from; empty when one can.
std::optional<std::string> unconfirmable(Sight sight, platform::NativeWindow recorded) {
  if (sight == Sight::Blind) return "this desktop shows no program which window is active";
  if (sight == Sight::Exact && !recorded) return "no application window was active when the text was captured";
  return std::nullopt;
}
}  // namespace

std::expected<nlohmann::json, CommandError> Paste::paste_result(const std::string& text) {
  log::info(kTarget, "Command received");
  const std::string pasted(trim_white_space(text));
  if (pasted.empty()) return std::unexpected(CommandError::make(kTarget, "EMPTY_TEXT", "No text provided to paste"));
  if (auto written = deps_.clipboard.write_text(pasted); !written)
    return std::unexpected(
        CommandError::make(kTarget, "CLIPBOARD_WRITE_FAILED", "Failed to write text to clipboard", written.error()));
  const platform::TextKeys way = deps_.window_keys.text_keys(deps_.popup.flags().prev_window());
  // The xterm family pastes PRIMARY on Shift+Insert; the clipboard still gets the text as everywhere.
  if (way.paste == platform::TextKeys::Paste::ShiftInsert) {
    if (auto written = deps_.primary.write_text(pasted); !written)
      log::warn(kTarget, "Failed to write the PRIMARY selection: " + written.error());
  }
  // Typing into a window nobody can name could put the text anywhere: the user pastes it instead,
  // and the popup stays to say so.
  const Sight sight = deps_.desktop.sight();
  const platform::NativeWindow recorded = deps_.popup.flags().prev_window();
  if (auto why = unconfirmable(sight, recorded))
    return std::unexpected(CommandError::make(kTarget, "PASTE_TARGET_UNCONFIRMED",
                                              "Result left on the clipboard: its window cannot be confirmed", *why));
  if (auto error = deps_.popup.hide()) return std::unexpected(*error);
  log::info(kTarget, "Clipboard updated, preparing paste | chars=" + std::to_string(pasted.size()));
  if (!way.kind.empty()) log::debug(kTarget, "Terminal window; pasting with its own keys | class=" + way.kind);
  deps_.workers.post([keys = &deps_.keys, sleeper = &deps_.sleeper, desktop = &deps_.desktop, paste = way.paste,
                       sight, recorded] {
    sleeper->sleep_for(kPasteDelay);
    bool focused = focus_is_on(*desktop, sight, recorded);
    for (auto waited = std::chrono::milliseconds(0); !focused && waited < kFocusGrace; waited += kFocusPoll) {
      sleeper->sleep_for(kFocusPoll);
      focused = focus_is_on(*desktop, sight, recorded);
    }
    if (!focused) {
      log::warn(kTarget, "Paste skipped: the focus is not on the window the text came from");
      return;
    }
    send_paste_chord(*keys, paste, kTarget);
    log::info(kTarget, "Paste key chord sent");
  });
  return nullptr;
}

}  // namespace quorvel
