#include "paste.h"

#include <chrono>

#include "key_chord.h"
#include "log.h"
#include "text.h"

namespace quorvel {

namespace {
constexpr std::string_view kTarget = "command.paste_result";
// Long enough for the previous window to take the focus back before the keys arrive.
constexpr auto kPasteDelay = std::chrono::milliseconds(150);
// A busy window manager may hand the focus back later than that: look again for a while before
// concluding that it went elsewhere.
constexpr auto kFocusGrace = std::chrono::milliseconds(350);
constexpr auto kFocusPoll = std::chrono::milliseconds(25);

// A window that vanished or refused the focus leaves it to another one (a chat, a terminal), where
// Ctrl+V would put the text by mistake. An unknown foreground gives no such sign.
bool focus_is_on(platform::Desktop& desktop, platform::NativeWindow recorded) {
  const platform::NativeWindow foreground = desktop.foreground_window();
  return !foreground || foreground == recorded;
}
}  // namespace

std::expected<nlohmann::json, CommandError> Paste::paste_result(const std::string& text) {
  log::info(kTarget, "Command received");
  const std::string pasted(trim_white_space(text));
  if (pasted.empty()) return std::unexpected(CommandError::make(kTarget, "EMPTY_TEXT", "No text provided to paste"));
  if (auto written = deps_.clipboard.write_text(pasted); !written)
    return std::unexpected(
        CommandError::make(kTarget, "CLIPBOARD_WRITE_FAILED", "Failed to write text to clipboard", written.error()));
  if (auto error = deps_.popup.hide()) return std::unexpected(*error);
  log::info(kTarget, "Clipboard updated, preparing paste | chars=" + std::to_string(pasted.size()));
  deps_.spawn([keys = &deps_.keys, sleeper = &deps_.sleeper, desktop = &deps_.desktop,
                recorded = deps_.popup.flags().prev_window()] {
    sleeper->sleep_for(kPasteDelay);
    bool focused = focus_is_on(*desktop, recorded);
    for (auto waited = std::chrono::milliseconds(0); !focused && waited < kFocusGrace; waited += kFocusPoll) {
      sleeper->sleep_for(kFocusPoll);
      focused = focus_is_on(*desktop, recorded);
    }
    if (!focused) {
      log::warn(kTarget, "Paste skipped: the focus is not on the window the text came from");
      return;
    }
    send_control_chord(*keys, U'v', kTarget);
    log::info(kTarget, "Paste key chord sent");
  });
  return nullptr;
}

}  // namespace quorvel
