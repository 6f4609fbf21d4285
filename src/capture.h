#pragma once
// Selection capture: Ctrl+1 copies the foreground application's selection with a synthetic Ctrl+C,
// hands the clipboard text to the page and shows the popup.
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "popup.h"

namespace quorvel {

class Capture {
 public:
  struct Deps {
    Popup& popup;
    platform::EventLoop& loop;
    platform::Desktop& desktop;
    platform::Clipboard& clipboard;
    platform::Clipboard& primary;
    platform::WindowKeys& window_keys;
    platform::KeySender& keys;
    platform::Sleeper& sleeper;
    platform::Clock& clock;
    platform::ClipboardChanges& clipboard_changes;
    platform::HeldKeys& held_keys;
    // Sends the `clipboard-text` event to the page.
    std::function<Result<>(const std::string& text)> emit_text;
    WorkerPool& workers;  // runs the capture, which waits for keys, the copy and the loop
  };
  explicit Capture(Deps deps) : deps_(std::move(deps)) {}

  // The shortcut handler: each use of the shortcut queues one run on the workers.
  void on_shortcut();

  // One capture run. Runs never overlap: a use that comes while one runs waits for it and then finds
  // the popup already shown.
  void run();

 private:
  // Before the chord: the user's hands off the keys, and the clipboard owner's change count.
  std::optional<std::uint64_t> prepare_copy();
  // After the chord: until the copy has landed (copy_timing.h).
  void await_copy(std::optional<std::uint64_t> owner_before);
  // A terminal's selection, without the Control+C that would interrupt its program.
  void copy_in_terminal(const platform::TextKeys& way, std::optional<std::uint64_t> owner_before);
  Result<std::string> read_clipboard(platform::Clipboard& selection);

  Deps deps_;
  std::mutex run_mutex_;
};

}  // namespace quorvel
