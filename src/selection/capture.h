#pragma once
// Selection capture: Ctrl+1 copies the foreground application's selection with a synthetic Ctrl+C,
// hands the clipboard text to the page and shows the popup.
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <mutex>
#include <optional>
#include <string>

#include "bridge/to_page.h"
#include "platform/platform.h"
#include "popup/popup.h"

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
    Clock& clock;
    platform::ClipboardChanges& clipboard_changes;
    platform::HeldKeys& held_keys;
    // Gets `clipboard-text` with the text, or `selection-too-long`.
    bridge::ToPage& page;
    WorkerPool& workers;  // runs the capture, which waits for keys, the copy and the loop
  };
  explicit Capture(Deps deps) : deps_(std::move(deps)) {}

  // The most characters a capture hands to the page. A longer selection is dropped here, and the page is
  // told its length instead: carrying megabytes into the page and on to the service costs hundreds of
  // megabytes of memory and rewrites nothing useful.
  static constexpr std::size_t max_characters = 100'000;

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
