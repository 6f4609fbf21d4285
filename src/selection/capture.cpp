#include "selection/capture.h"

#include <chrono>
#include <future>

#include "selection/copy_timing.h"
#include "selection/key_chord.h"
#include "base/log.h"

namespace quorvel {

namespace {
constexpr std::string_view kTarget = "shortcut";

// Code points of UTF-8 text: the bytes that begin one.
std::size_t count_characters(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}
}  // namespace

void Capture::on_shortcut() {
  deps_.workers.post([this] { run(); });
}

void Capture::run() {
  std::lock_guard serial(run_mutex_);
  Popup& popup = deps_.popup;
  if (popup.exists()) {
    auto visible = popup.is_visible();
    if (visible && *visible) {
      log::debug(kTarget, "Shortcut ignored because window is visible");
      return;
    }
    if (!visible) log::warn(kTarget, "Failed to read window visibility: " + visible.error());
  }
  log::info(kTarget, "Ctrl+1 triggered; capturing selection");
  const platform::NativeWindow foreground = deps_.desktop.foreground_window();
  popup.flags().set_prev_window(foreground);
  const platform::TextKeys way = deps_.window_keys.text_keys(foreground);

  const auto owner_before = prepare_copy();
  if (way.copy == platform::TextKeys::Copy::ControlC) {
    send_control_chord(deps_.keys, U'c', kTarget);
    log::debug(kTarget, "Ctrl+C key chord sent");
    await_copy(owner_before);
  } else {
    copy_in_terminal(way, owner_before);
  }

  const bool published = way.copy == platform::TextKeys::Copy::Published;
  std::string text;
  if (auto read = read_clipboard(published ? deps_.primary : deps_.clipboard)) text = std::move(*read);
  else log::warn(kTarget, "Clipboard read failed: " + read.error());
  log::info(kTarget, "Clipboard captured | chars=" + std::to_string(text.size()));

  if (!popup.exists()) {
    log::error(kTarget, "Main webview window was not found");
    return;
  }
  const std::size_t characters = count_characters(text);
  if (characters > max_characters) {
    log::warn(kTarget, "Selection too long to rewrite | chars=" + std::to_string(characters) +
                           " | limit=" + std::to_string(max_characters));
    std::string().swap(text);
    if (auto emitted = deps_.page.emit("selection-too-long", {{"chars", characters}, {"limit", max_characters}}); !emitted)
      log::error(kTarget, "Failed to emit selection-too-long event: " + emitted.error());
  } else if (auto emitted = deps_.page.emit("clipboard-text", std::move(text)); !emitted) {
    log::error(kTarget, "Failed to emit clipboard-text event: " + emitted.error());
  }
  if (auto shown = popup.show(); !shown) log::error(kTarget, "window.show failed: " + shown.error());
  if (auto focused = popup.focus(); !focused) log::warn(kTarget, "window.set_focus failed: " + focused.error());
  log::info(kTarget, "Popup shown");
}

std::optional<std::uint64_t> Capture::prepare_copy() {
  wait_until_keys_released(deps_.held_keys, deps_.sleeper, deps_.clock, kTarget);
  return deps_.clipboard_changes.count();
}

void Capture::await_copy(std::optional<std::uint64_t> owner_before) {
  const auto sent_at = deps_.clock.now();
  const CopyWait waited = wait_for_copy(deps_.clipboard_changes, deps_.sleeper, deps_.clock, owner_before, sent_at);
  log::debug(kTarget, describe(waited));
}

void Capture::copy_in_terminal(const platform::TextKeys& way, std::optional<std::uint64_t> owner_before) {
  if (way.copy == platform::TextKeys::Copy::Published) {
    log::debug(kTarget, "Terminal window; reading its published selection | class=" + way.kind);
    return;
  }
  send_control_shift_chord(deps_.keys, U'c', kTarget);
  log::debug(kTarget, "Terminal window; Ctrl+Shift+C key chord sent | class=" + way.kind);
  await_copy(owner_before);
}

Result<std::string> Capture::read_clipboard(platform::Clipboard& selection) {
  // The owner of the selection answers through the loop, so wait here, not there.
  auto answer = std::make_shared<std::promise<Result<std::string>>>();
  auto future = answer->get_future();
  deps_.loop.call([&] {
    selection.read_text([answer](Result<std::string> text) { answer->set_value(std::move(text)); });
    return 0;
  });
  return future.get();
}

}  // namespace quorvel
