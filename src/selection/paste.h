#pragma once
// Paste-back: the result goes to the clipboard, the popup hides, the previous window gets the focus
// back, and a worker sends Ctrl+V there a moment later.
#include <expected>
#include <nlohmann/json.hpp>
#include <string>

#include "base/command_error.h"
#include "platform/platform.h"
#include "popup/popup.h"

namespace quorvel {

class Paste {
 public:
  struct Deps {
    Popup& popup;
    platform::Clipboard& clipboard;
    platform::Desktop& desktop;
    platform::Clipboard& primary;
    platform::WindowKeys& window_keys;
    platform::KeySender& keys;
    platform::Sleeper& sleeper;
    WorkerPool& workers;  // sends the chord after the pause
  };
  explicit Paste(Deps deps) : deps_(std::move(deps)) {}

  // The `paste_result` command; on the loop thread. Answers before the chord is sent, which goes out
  // only when the window the text came from has the focus by then (or, where the system cannot always
  // tell the foreground, the focus cannot be known). Where that window cannot be confirmed at all
  // (Desktop::Sight), the text is left on the clipboard, the popup stays, and the answer is the
  // error PASTE_TARGET_UNCONFIRMED.
  std::expected<nlohmann::json, CommandError> paste_result(const std::string& text);

 private:
  Deps deps_;
};

}  // namespace quorvel
